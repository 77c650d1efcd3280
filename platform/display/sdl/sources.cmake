# The SDL2 display: real windows, mouse and keys. Built when SDL2 is found; the toolbox links without it
# (its reference to the backend is weak) and then runs headless.
pkg_check_modules(QM_SDL2 IMPORTED_TARGET sdl2)
if(QM_SDL2_FOUND)
  target_link_libraries(hyplatform PRIVATE PkgConfig::QM_SDL2)
  target_sources(hyplatform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/SdlBackend.cpp)
endif()
