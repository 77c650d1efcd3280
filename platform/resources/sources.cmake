target_sources(hyplatform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ResourceFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResourceManager.cpp)
