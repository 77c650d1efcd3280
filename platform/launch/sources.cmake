target_sources(hyplatform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/LaunchServices.cpp)
