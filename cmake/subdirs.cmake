# Adds every child folder of the current source folder that has a CMakeLists.txt.
function(qm_add_child_subdirectories)
  file(GLOB children LIST_DIRECTORIES true "${CMAKE_CURRENT_SOURCE_DIR}/*")
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY "${child}" AND EXISTS "${child}/CMakeLists.txt")
      get_filename_component(name "${child}" NAME)
      # A fuzz target's executable is ${CMAKE_BINARY_DIR}/fuzz/<folder name>, so the folder's build files
      # go to another name there (one that the fuzz_* glob of the test command does not match).
      if(name MATCHES "^fuzz_")
        add_subdirectory("${child}" "${CMAKE_CURRENT_BINARY_DIR}/build-${name}")
      else()
        add_subdirectory("${child}")
      endif()
    endif()
  endforeach()
endfunction()
