# Core Graphics on pixman.
pkg_check_modules(PIXMAN REQUIRED IMPORTED_TARGET pixman-1)
target_link_libraries(hyplatform PRIVATE PkgConfig::PIXMAN)
target_sources(hyplatform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CGImage.cpp ${CMAKE_CURRENT_LIST_DIR}/CGContext.cpp)
