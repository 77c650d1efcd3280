# QuickDraw on pixman.
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
target_link_libraries(hyplatform PRIVATE PkgConfig::PIXMAN)
target_sources(hyplatform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CopyBits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Drawing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PixelMemory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Ports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Rects.cpp)
