# The preferences unit: the stored record's one encoder and decoder and the file's rules, one static library
# that the bundle, hyhost's `config` and the tests link.
# Its objects are compiled once; the frei0r module links them with the platform's core objects alone.
add_library(qm_prefs_objs OBJECT ${CMAKE_CURRENT_LIST_DIR}/prefsloader.cpp)
set_target_properties(qm_prefs_objs PROPERTIES POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(qm_prefs_objs PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/engine
                           ${CMAKE_SOURCE_DIR}/host ${CMAKE_SOURCE_DIR}/support ${CMAKE_SOURCE_DIR}/platform/include)
add_library(qm_prefs STATIC $<TARGET_OBJECTS:qm_prefs_objs>)
target_include_directories(qm_prefs PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/engine ${CMAKE_SOURCE_DIR}/host)
target_link_libraries(qm_prefs PUBLIC hyplatform)
target_link_libraries(qm_plugin_objs PUBLIC qm_prefs)
