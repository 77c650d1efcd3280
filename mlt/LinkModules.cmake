# cmake -DFROM=DIR -DTO=DIR -P LinkModules.cmake: a link in TO to each module of MLT's own module folder FROM
# that TO lacks, so that MLT_REPOSITORY=TO (MLT 7 reads a single module folder) finds MLT's modules beside
# ours. Links to modules that are no longer there are removed.
file(GLOB links LIST_DIRECTORIES false "${TO}/libmlt*.so")
foreach(link ${links})
  if(IS_SYMLINK "${link}" AND NOT EXISTS "${link}")
    file(REMOVE "${link}")
  endif()
endforeach()
file(GLOB modules LIST_DIRECTORIES false "${FROM}/*.so")
file(MAKE_DIRECTORY "${TO}")
foreach(module ${modules})
  get_filename_component(name "${module}" NAME)
  if(NOT EXISTS "${TO}/${name}" AND NOT IS_SYMLINK "${TO}/${name}")
    file(CREATE_LINK "${module}" "${TO}/${name}" SYMBOLIC)
  endif()
endforeach()
