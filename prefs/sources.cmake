target_sources(qm_plugin_objs PRIVATE ${CMAKE_CURRENT_LIST_DIR}/prefsloader.cpp)
