target_sources(hyplatform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Files.cpp ${CMAKE_CURRENT_LIST_DIR}/TemporaryFile.cpp)
