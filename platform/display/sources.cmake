# The display backends. The SDL2 one has its own list.
include(${CMAKE_CURRENT_LIST_DIR}/sdl/sources.cmake OPTIONAL)
