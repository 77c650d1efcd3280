# The effect engine's units.
target_sources(qm_plugin_objs PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/PluginDefines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/engineFX.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DataHandling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/relRects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/callPixelFX.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixelEffect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pixelEffectKernels.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PixelLib.cpp)
target_sources(qm_plugin_objs PRIVATE ${CMAKE_CURRENT_LIST_DIR}/CGglue.cpp ${CMAKE_CURRENT_LIST_DIR}/lineEffect.cpp)
