# Fails when a source file of one library includes a header of a library it does not link.
#
#   cmake -DROOT=<source tree> -DTABLE=<layer table> -P CheckLayers.cmake
#
# The table (written at configure time by zelkor_layer_check) names, for every library of the
# project, the folders that hold its sources and headers and the libraries it links directly.
# A file may include headers of its own library and of every library in its link closure;
# anything else is an include that points up or across the layers. Quoted includes are looked
# up the way the compiler does: beside the including file first, then in the include roots.
cmake_minimum_required(VERSION 3.25)

include(${TABLE})

# The link closure of each library, itself included.
foreach(library ${ZELKOR_LAYER_LIBRARIES})
  set(closure ${library})
  set(pending ${ZELKOR_LAYER_${library}_LINKS})
  while(pending)
    list(POP_FRONT pending next)
    if(NOT next IN_LIST closure)
      list(APPEND closure ${next})
      list(APPEND pending ${ZELKOR_LAYER_${next}_LINKS})
    endif()
  endwhile()
  set(closure_${library} ${closure})
endforeach()

# The library a path of the tree belongs to: the one whose folder holding it is the longest
# (Server/Elements/ is the element kinds', the rest of Server/ the server's); none when no
# library claims it.
function(library_of path out)
  set(best "")
  set(bestLength 0)
  foreach(library ${ZELKOR_LAYER_LIBRARIES})
    foreach(folder ${ZELKOR_LAYER_${library}_FOLDERS})
      string(LENGTH "${folder}/" length)
      string(SUBSTRING "${path}" 0 ${length} head)
      if(head STREQUAL "${folder}/" AND length GREATER bestLength)
        set(best ${library})
        set(bestLength ${length})
      endif()
    endforeach()
  endforeach()
  set(${out} "${best}" PARENT_SCOPE)
endfunction()

set(violations 0)
foreach(library ${ZELKOR_LAYER_LIBRARIES})
  foreach(folder ${ZELKOR_LAYER_${library}_FOLDERS})
    file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
    foreach(file ${files})
      library_of(${file} owner)
      if(NOT owner STREQUAL library)
        continue()
      endif()
      get_filename_component(directory ${file} DIRECTORY)
      file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line ${includes})
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" included "${line}")
        set(target "")
        foreach(base ${directory} ${ZELKOR_LAYER_INCLUDE_ROOTS})
          if(base STREQUAL ".")
            set(candidate ${included})
          else()
            set(candidate ${base}/${included})
          endif()
          if(EXISTS ${ROOT}/${candidate})
            get_filename_component(target ${ROOT}/${candidate} ABSOLUTE)
            file(RELATIVE_PATH target ${ROOT} ${target})
            break()
          endif()
        endforeach()
        if(target STREQUAL "")
          continue()
        endif()
        library_of(${target} provider)
        if(provider STREQUAL "" OR provider IN_LIST closure_${library})
          continue()
        endif()
        message("${file} includes ${included}: ${library} does not link ${provider}")
        math(EXPR violations "${violations} + 1")
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) point from a library to one it does not link")
endif()
message("Every include stays within its library's links")
