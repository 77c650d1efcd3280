# cmake --install build --prefix P:
#   P/bin/hyhost, P/lib/quillmarrow/ (the platform library and the bundle Quillmarrow.plugin),
#   P/share/man/man1/hyhost.1, P/share/bash-completion/completions/hyhost.
# The programs find the platform library relative to themselves, and hyhost finds the installed bundle.
set(QM_INSTALL_LIBDIR lib/quillmarrow)
install(TARGETS hyplatform LIBRARY DESTINATION ${QM_INSTALL_LIBDIR})

set(QM_INSTALL_BUNDLE ${QM_INSTALL_LIBDIR}/Quillmarrow.plugin)
# The bundle as the build made it, with its executable installed as a target so that its run path is mended.
install(DIRECTORY "${QM_BUNDLE_DIR}/" DESTINATION ${QM_INSTALL_BUNDLE} PATTERN "Linux" EXCLUDE)
set_target_properties(quillmarrow PROPERTIES INSTALL_RPATH "$ORIGIN/../../..")
install(TARGETS quillmarrow LIBRARY DESTINATION ${QM_INSTALL_BUNDLE}/Contents/Linux)

if(TARGET hyhost)
  set_target_properties(hyhost PROPERTIES INSTALL_RPATH "$ORIGIN/../${QM_INSTALL_LIBDIR}")
  install(TARGETS hyhost RUNTIME DESTINATION bin)
  install(FILES "${CMAKE_BINARY_DIR}/docs/hyhost.1" DESTINATION share/man/man1)
  install(FILES "${CMAKE_SOURCE_DIR}/docs/hyhost.bash-completion" DESTINATION share/bash-completion/completions
          RENAME hyhost)
endif()
