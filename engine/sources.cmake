# The effect engine's units that draw images; the others are the engine's libraries (cmake/plugin.cmake).
target_sources(qm_plugin_objs PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CGglue.cpp ${CMAKE_CURRENT_LIST_DIR}/lineEffect.cpp)
