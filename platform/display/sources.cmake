# The display backends. The SDL2 one has its own list.
include(${CMAKE_CURRENT_LIST_DIR}/sdl/sources.cmake OPTIONAL)
# The backend choice, PNG pictures and the headless display with its scripts.
pkg_check_modules(QM_DISPLAY_DEPS REQUIRED IMPORTED_TARGET libpng)
target_link_libraries(hyplatform PRIVATE PkgConfig::QM_DISPLAY_DEPS)
target_sources(hyplatform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Headless.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Script.cpp)
