# The bundle's resources made at build time. Included from cmake/plugin.cmake once the `quillmarrow` target
# exists; every resource here ends up in ${QM_BUNDLE_RES_DIR} and the `quillmarrow` target depends on it, so
# building the plug-in builds the complete bundle.

# String lists: resources/quillmarrow.r compiled by our resource compiler into quillmarrow.rsrc.
add_custom_command(
  OUTPUT "${QM_BUNDLE_RES_DIR}/quillmarrow.rsrc"
  COMMAND rezc -o "${QM_BUNDLE_RES_DIR}/quillmarrow.rsrc" "${CMAKE_SOURCE_DIR}/resources/quillmarrow.r"
  DEPENDS rezc "${CMAKE_SOURCE_DIR}/resources/quillmarrow.r"
  COMMENT "Compiling the bundle's string lists"
  VERBATIM)
add_custom_target(qm_strings ALL DEPENDS "${QM_BUNDLE_RES_DIR}/quillmarrow.rsrc")
add_dependencies(quillmarrow qm_strings)

# Other bundle resources (nib files, ...) follow below, each with its own target that `quillmarrow`
# depends on.

# Nib files: copied as they are (the platform reads our XML nib format, see resources/README.md).
# Every resources/*.nib goes into the bundle; a nib added later is picked up at the next build.
file(GLOB QM_NIB_FILES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/*.nib")
set(QM_NIB_OUTPUTS "")
foreach(nib ${QM_NIB_FILES})
  get_filename_component(nibName "${nib}" NAME)
  add_custom_command(
    OUTPUT "${QM_BUNDLE_RES_DIR}/${nibName}"
    COMMAND ${CMAKE_COMMAND} -E copy "${nib}" "${QM_BUNDLE_RES_DIR}/${nibName}"
    DEPENDS "${nib}"
    COMMENT "Copying ${nibName} into the bundle"
    VERBATIM)
  list(APPEND QM_NIB_OUTPUTS "${QM_BUNDLE_RES_DIR}/${nibName}")
endforeach()
add_custom_target(qm_nibs ALL DEPENDS ${QM_NIB_OUTPUTS})
add_dependencies(quillmarrow qm_nibs)
