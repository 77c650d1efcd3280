# The support library's units: commonprocs is part of the engine's libraries (cmake/plugin.cmake).
# Nib windows, control access and the About window.
target_sources(qm_plugin_objs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CarbonMacros.cpp
  ${CMAKE_CURRENT_LIST_DIR}/commonprocsNib.cpp
  ${CMAKE_CURRENT_LIST_DIR}/aboutWindow.cpp)
