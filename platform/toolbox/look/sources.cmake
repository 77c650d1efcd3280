# The look of the toolbox: text through FreeType and fontconfig, anti-aliased shapes through pixman, and
# the drawing of the standard controls and windows.
pkg_check_modules(QM_LOOK_DEPS REQUIRED IMPORTED_TARGET freetype2 fontconfig pixman-1)
target_link_libraries(hyplatform PRIVATE PkgConfig::QM_LOOK_DEPS)
target_sources(hyplatform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BuiltinFont.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Canvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Look.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MacRoman.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Paint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PortCanvas.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuickDrawText.cpp)
