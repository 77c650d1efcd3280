# The configuration dialog's units.
target_sources(qm_plugin_objs PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pictCTRL.cpp ${CMAKE_CURRENT_LIST_DIR}/controlClass.cpp)
target_sources(qm_plugin_objs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/dlgUtils.cpp
  ${CMAKE_CURRENT_LIST_DIR}/clipCTRL.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sliderHandlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/colorCTRL.cpp
  ${CMAKE_CURRENT_LIST_DIR}/configdlghandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConfigurePlugIn.cpp)
