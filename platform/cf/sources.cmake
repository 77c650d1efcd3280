target_sources(hyplatform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MacRoman.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CoreFoundation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Bundle.cpp)
# Bundles read their Info.plist with pugixml.
if(NOT TARGET pugixml::pugixml AND NOT TARGET pugixml)
  find_package(pugixml REQUIRED CONFIG)
endif()
if(TARGET pugixml::pugixml)
  target_link_libraries(hyplatform PRIVATE pugixml::pugixml)
else()
  target_link_libraries(hyplatform PRIVATE pugixml)
endif()
