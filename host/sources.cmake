# The host glue's units (the entry file HYPluginMain.cpp is added by the bundle's build itself).
target_sources(qm_plugin_objs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/EffectLifecycle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EffectDrives.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlaceHolders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CustomButtons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/iMovieGlue.cpp)
