# Fails when a source under src/ opens a namespace other than its folder's (an unnamed one aside),
# or one nested in it: a name then tells the layer it lives in, and nothing deeper.
#   cmake -DROOT=<source folder> -P cmake/check-namespaces.cmake
file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/src/*.h ${ROOT}/src/*.cc)
set(found "")
foreach(source IN LISTS sources)
  string(REGEX REPLACE "^src/([^/]+)/.*" "\\1" folder ${source})
  file(STRINGS ${ROOT}/${source} lines REGEX "^[ \t]*namespace[ \t]+[A-Za-z_]")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[ \t]*namespace[ \t]+${folder}[ \t]*{")
      string(APPEND found "\n  ${source}: ${line}")
    endif()
  endforeach()
endforeach()
list(LENGTH sources count)
if(found)
  message(FATAL_ERROR "Namespaces other than the folder's own:${found}")
endif()
message(STATUS "Each of the ${count} source files under src/ opens only its folder's namespace")
