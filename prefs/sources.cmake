# The preferences unit: the stored record's one encoder and decoder and the file's rules, one static library
# that the bundle, hyhost's `config` and the tests link.
add_library(qm_prefs STATIC ${CMAKE_CURRENT_LIST_DIR}/prefsloader.cpp)
set_target_properties(qm_prefs PROPERTIES POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(qm_prefs PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/engine ${CMAKE_SOURCE_DIR}/host)
target_link_libraries(qm_prefs PUBLIC hyplatform)
target_link_libraries(qm_plugin_objs PUBLIC qm_prefs)
