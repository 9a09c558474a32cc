# `make uninstall`: removes what `make install` put under one DESTDIR and PREFIX, as the
# manifest kept for that destination lists it (paths under PREFIX, without DESTDIR). The
# package's own folders go when they are left empty; shared ones, such as bin, stay. The
# manifest gives way to a marker, so that running it again says the files are already gone and
# succeeds, while a place make install never had, most likely a mistyped PREFIX or DESTDIR,
# still fails.
#   cmake -DMANIFEST=<file> -DDESTDIR=<dir or empty> -DPREFIX=<dir> -P cmake/uninstall.cmake
set(removed "${MANIFEST}.removed")
if(NOT EXISTS "${MANIFEST}")
  if(EXISTS "${removed}")
    message(STATUS "Nothing to do: already removed from '${DESTDIR}${PREFIX}'")
    return()
  endif()
  message(FATAL_ERROR "make install put nothing under '${DESTDIR}${PREFIX}' from this build; "
    "give make uninstall the PREFIX and DESTDIR that make install had")
endif()

file(STRINGS "${MANIFEST}" installed)
foreach(file IN LISTS installed)
  set(path "${DESTDIR}${file}")
  if(EXISTS "${path}" OR IS_SYMLINK "${path}")
    message(STATUS "Removing ${path}")
    file(REMOVE "${path}")
  endif()
  get_filename_component(folder "${path}" DIRECTORY)
  get_filename_component(folder_name "${folder}" NAME)
  if(folder_name STREQUAL "marrowtindale" AND IS_DIRECTORY "${folder}")
    file(GLOB left LIST_DIRECTORIES true "${folder}/*" "${folder}/.*")
    if(NOT left)
      message(STATUS "Removing ${folder}/")
      file(REMOVE_RECURSE "${folder}")
    endif()
  endif()
endforeach()
file(WRITE "${removed}" "${DESTDIR}${PREFIX}\n")
file(REMOVE "${MANIFEST}")
