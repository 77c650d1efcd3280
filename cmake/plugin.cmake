# The plug-in bundle Quillmarrow.plugin:
#   Contents/Info.plist, Contents/Linux/quillmarrow.so (exports only `main`), Contents/Resources/...
# The plug-in's units (all but the entry file) form an object library, so that in-process tests and
# benchmarks can link them; the bundle's executable is made of the same objects.
add_library(qm_plugin_objs OBJECT)
set_target_properties(qm_plugin_objs PROPERTIES POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET hidden C_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(qm_plugin_objs PUBLIC
  ${CMAKE_SOURCE_DIR}/host ${CMAKE_SOURCE_DIR}/engine ${CMAKE_SOURCE_DIR}/dialog
  ${CMAKE_SOURCE_DIR}/prefs ${CMAKE_SOURCE_DIR}/support)
target_link_libraries(qm_plugin_objs PUBLIC hyplatform)
foreach(unitdir host engine dialog prefs support)
  include(${CMAKE_SOURCE_DIR}/${unitdir}/sources.cmake OPTIONAL)
endforeach()

# The engine's core: the threshold pass, the relative rectangles, the configuration record with its reset,
# and the support helpers they call. None of it needs a display, the toolbox or a drawing library, so every
# face links these objects, compiled once: the bundle and hyhost through qm_engine_units, the frei0r module
# directly (with the platform's core objects, and no display).
add_library(qm_engine_core OBJECT
  ${CMAKE_SOURCE_DIR}/engine/PluginDefines.cpp
  ${CMAKE_SOURCE_DIR}/engine/DataHandling.cpp
  ${CMAKE_SOURCE_DIR}/engine/relRects.cpp
  ${CMAKE_SOURCE_DIR}/engine/pixelEffectKernels.cpp
  ${CMAKE_SOURCE_DIR}/engine/bandedPass.cpp
  ${CMAKE_SOURCE_DIR}/support/commonprocs.cpp)
set_target_properties(qm_engine_core PROPERTIES POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(qm_engine_core PUBLIC
  ${CMAKE_SOURCE_DIR}/engine ${CMAKE_SOURCE_DIR}/support ${CMAKE_SOURCE_DIR}/host ${CMAKE_SOURCE_DIR}/prefs
  ${CMAKE_SOURCE_DIR}/platform/include)
target_link_libraries(qm_engine_core PUBLIC Threads::Threads)  # the banded pass's pool

# The whole effect engine with the support and preferences units it calls, apart from the dialog and the
# host glue: what the bundle links, and hyhost's `config`, the engine's tests and benchmarks.
add_library(qm_engine_units STATIC
  $<TARGET_OBJECTS:qm_engine_core>
  ${CMAKE_SOURCE_DIR}/engine/engineFX.cpp
  ${CMAKE_SOURCE_DIR}/engine/callPixelFX.cpp
  ${CMAKE_SOURCE_DIR}/engine/pixelEffect.cpp
  ${CMAKE_SOURCE_DIR}/engine/PixelLib.cpp
  ${CMAKE_SOURCE_DIR}/support/commonprocsAlerts.cpp
  ${CMAKE_SOURCE_DIR}/support/commonprocsBuffers.cpp
  ${CMAKE_SOURCE_DIR}/support/commonprocsGeometry.cpp)
set_target_properties(qm_engine_units PROPERTIES POSITION_INDEPENDENT_CODE ON
                      CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
target_include_directories(qm_engine_units PUBLIC
  ${CMAKE_SOURCE_DIR}/engine ${CMAKE_SOURCE_DIR}/support ${CMAKE_SOURCE_DIR}/host ${CMAKE_SOURCE_DIR}/prefs)
target_link_libraries(qm_engine_units PUBLIC hyplatform qm_prefs)
target_link_libraries(qm_plugin_objs PUBLIC qm_engine_units)

set(QM_BUNDLE_EXE_DIR "${QM_BUNDLE_DIR}/Contents/Linux")
set(QM_BUNDLE_RES_DIR "${QM_BUNDLE_DIR}/Contents/Resources")
file(MAKE_DIRECTORY "${QM_BUNDLE_EXE_DIR}" "${QM_BUNDLE_RES_DIR}")

add_library(quillmarrow MODULE ${CMAKE_SOURCE_DIR}/host/HYPluginMain.cpp $<TARGET_OBJECTS:qm_plugin_objs>)
target_link_libraries(quillmarrow PRIVATE qm_plugin_objs)
# The entry is named `main` but is no program entry: freestanding, so neither compiler holds it to main's
# signature.
set_source_files_properties(${CMAKE_SOURCE_DIR}/host/HYPluginMain.cpp PROPERTIES COMPILE_OPTIONS "-ffreestanding;-Wno-main")
set_target_properties(quillmarrow PROPERTIES
  PREFIX "" OUTPUT_NAME quillmarrow SUFFIX ".so"
  LIBRARY_OUTPUT_DIRECTORY "${QM_BUNDLE_EXE_DIR}"
  CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
  BUILD_RPATH "$<TARGET_FILE_DIR:hyplatform>")
target_link_options(quillmarrow PRIVATE "-Wl,--version-script=${CMAKE_SOURCE_DIR}/host/exports.map")
# Every symbol resolved at link time, except where clang's sanitizer runtime lives in the host program.
if(NOT (QM_FUZZ OR (QM_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")))
  target_link_options(quillmarrow PRIVATE "-Wl,--no-undefined")
endif()

configure_file(${CMAKE_SOURCE_DIR}/resources/Info.plist.in "${QM_BUNDLE_DIR}/Contents/Info.plist" @ONLY)
include(${CMAKE_SOURCE_DIR}/resources/resources.cmake OPTIONAL)
include(${CMAKE_SOURCE_DIR}/resources/manual.cmake)
