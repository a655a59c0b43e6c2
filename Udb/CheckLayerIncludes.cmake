# cmake -DLAYER=<folder> -DALLOWED=<folders> -DPUBLIC=<header:folder...>
#       -DFILES=<sources> [-DENTRY=<files>] -P CheckLayerIncludes.cmake
# Fails when a source of the engine layer LAYER includes a header of a layer
# that is not in ALLOWED (the layer itself and those beneath it): an engine
# header is either Udb/<folder>/X.h or one of the entry points Udb/X.h,
# each of which belongs to a layer (PUBLIC).  The files of FILES also named
# in ENTRY are entry points: they may include other entry points only,
# never a header of a layer folder, so that a user of the engine compiles
# against none of its internals.  Lists may also be given with commas (a
# test command cannot pass ';').
string(REPLACE "," ";" ALLOWED "${ALLOWED}")
string(REPLACE "," ";" PUBLIC "${PUBLIC}")
string(REPLACE "," ";" ENTRY "${ENTRY}")
set(errors "")
foreach(file ${FILES})
  list(FIND ENTRY ${file} entryPoint)
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"Udb/")
  foreach(line ${lines})
    string(REGEX MATCH "\"Udb/([^\"]+)\"" _ "${line}")
    set(path ${CMAKE_MATCH_1})
    set(owner "")
    if(path MATCHES "^([A-Za-z0-9_]+)/")
      set(owner ${CMAKE_MATCH_1})
      if(NOT entryPoint EQUAL -1)
        string(APPEND errors "\n  ${file}: an entry point includes Udb/${path}, internal to the layer ${owner}")
      endif()
    else()
      foreach(entry ${PUBLIC})
        string(REPLACE ":" ";" parts ${entry})
        list(GET parts 0 header)
        list(GET parts 1 folder)
        if(path STREQUAL header)
          set(owner ${folder})
        endif()
      endforeach()
      if(owner STREQUAL "")
        string(APPEND errors "\n  ${file}: Udb/${path} is not an engine header")
        continue()
      endif()
    endif()
    list(FIND ALLOWED ${owner} found)
    if(found EQUAL -1)
      string(APPEND errors "\n  ${file}: includes Udb/${path} of the layer ${owner}, above or beside ${LAYER}")
    endif()
  endforeach()
endforeach()
if(errors)
  message(FATAL_ERROR "The engine layer ${LAYER} may use only ${ALLOWED}, and its entry points only entry points:${errors}")
endif()
