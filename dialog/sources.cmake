# The configuration dialog's units.
target_sources(qm_plugin_objs PRIVATE ${CMAKE_CURRENT_LIST_DIR}/pictCTRL.cpp)
