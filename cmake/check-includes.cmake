# Fails when an include climbs out of its folder with "../": a layer reaches another only through
# that layer's include root, so that including what it does not link fails to build.
#   cmake -DROOT=<source folder> -P cmake/check-includes.cmake
file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/src/*.h ${ROOT}/src/*.cc ${ROOT}/src/*.inc
  ${ROOT}/tests/*.h ${ROOT}/tests/*.cc ${ROOT}/bench/*.h ${ROOT}/bench/*.cc)
set(found "")
foreach(source IN LISTS sources)
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]*\\.\\./")
  foreach(line IN LISTS lines)
    string(APPEND found "\n  ${source}: ${line}")
  endforeach()
endforeach()
list(LENGTH sources count)
if(found)
  message(FATAL_ERROR "Includes that climb out of their folder:${found}")
endif()
message(STATUS "No include of the ${count} source files climbs out of its folder")
