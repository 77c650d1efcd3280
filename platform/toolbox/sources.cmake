# The toolbox: events, windows, controls, nib files, modal loops, alerts and the colour picker.
# look/ (the drawing of controls and text) has its own sources.cmake; the plain-box stand-in is compiled
# only while it exists.
include(${CMAKE_CURRENT_LIST_DIR}/look/sources.cmake OPTIONAL)
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/look/LookStandIn.cpp)
  target_sources(hyplatform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/look/LookStandIn.cpp)
endif()
find_package(PkgConfig REQUIRED)
pkg_check_modules(QM_TOOLBOX_DEPS REQUIRED IMPORTED_TARGET pugixml)
target_link_libraries(hyplatform PRIVATE PkgConfig::QM_TOOLBOX_DEPS)
target_sources(hyplatform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Alerts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ColorPicker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Controls.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Nib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Windows.cpp)
