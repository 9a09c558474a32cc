# What is installed beside the program, and `make package`: a Debian package of it all under
# /usr, in the form Debian's lintian accepts.
include(GNUInstallDirs)

# Files get install()'s own 0644 and 0755. The folders an install or CPack makes take the umask,
# whatever CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS says, so `make install` and `make
# package` run under umask 022 to make them 0755.

install(TARGETS marrowtindale RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (CPack's, or `cmake --install --strip`) also drops what only says which
# compiler built the program, as Debian's own packages do.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/marrowtindale\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")

# The manual page and the changelog are installed compressed by `gzip -9n`: no name, no time.
find_program(GZIP gzip REQUIRED)
function(marrow_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP} -9n --stdout ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()

# Who answers for a package built here: MARROW_PACKAGE_MAINTAINER when given, else Debian's
# DEBFULLNAME and DEBEMAIL as dch reads them, else a name that says the package was built
# locally, with an address that reaches nobody.
set(MARROW_PACKAGE_MAINTAINER "" CACHE STRING
  "The Debian package's maintainer, \"Name <address>\"; empty: from DEBFULLNAME and DEBEMAIL")
function(marrow_maintainer out)
  set(email "$ENV{DEBEMAIL}")
  set(name "$ENV{DEBFULLNAME}")
  if(name STREQUAL "")
    set(name "Local maintainer")
  endif()
  if(NOT MARROW_PACKAGE_MAINTAINER STREQUAL "")
    set(maintainer "${MARROW_PACKAGE_MAINTAINER}")
  elseif(email MATCHES "<")
    set(maintainer "${email}")  # DEBEMAIL may hold "Name <address>" itself
  elseif(NOT email STREQUAL "")
    set(maintainer "${name} <${email}>")
  else()
    set(maintainer "Local maintainer of this build <local-maintainer@marrowtindale.invalid>")
  endif()
  set(${out} "${maintainer}" PARENT_SCOPE)
endfunction()
marrow_maintainer(maintainer)

set(doc ${CMAKE_CURRENT_BINARY_DIR}/doc)
file(MAKE_DIRECTORY ${doc})
configure_file(packaging/changelog.in ${doc}/changelog @ONLY)
marrow_gzip(${doc}/changelog ${doc}/changelog.gz)
# The English manual, and the Italian one that man shows under an Italian locale: it goes under
# the language alone, as Debian wants, not under it_IT.
marrow_gzip(${PROJECT_SOURCE_DIR}/man/marrowtindale.1 ${doc}/marrowtindale.1.gz)
file(MAKE_DIRECTORY ${doc}/it)
marrow_gzip(${PROJECT_SOURCE_DIR}/man/it/marrowtindale.1 ${doc}/it/marrowtindale.1.gz)
add_custom_target(compressed_docs ALL
  DEPENDS ${doc}/changelog.gz ${doc}/marrowtindale.1.gz ${doc}/it/marrowtindale.1.gz)
install(FILES ${doc}/marrowtindale.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${doc}/it/marrowtindale.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/it/man1)
install(FILES ${doc}/changelog.gz packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Every time in the package is the packager's SOURCE_DATE_EPOCH or, without one, the date of the
# changelog's entry, as dpkg-buildpackage takes it: the same package from the same sources, at
# any hour and in any time zone. cpack reads the default from the file below.
file(STRINGS packaging/changelog.in trailers REGEX "^ -- ")
list(GET trailers 0 trailer)  # the newest entry's
string(REGEX REPLACE "^ -- .*  ([A-Z][a-z][a-z], .*)$" "\\1" changelog_date "${trailer}")
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C TZ=UTC date -d "${changelog_date}" +%s
  OUTPUT_VARIABLE changelog_epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
configure_file(packaging/cpack-times.cmake.in ${CMAKE_BINARY_DIR}/cpack-times.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack-times.cmake)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
# Each line under 80 columns, as an 80x25 terminal shows them.
file(READ packaging/description CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGE_CONTACT ${maintainer})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
# The alarm's tone is loaded at run time when the library is there; the bell rings without it.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libpulse0)
include(CPack)
unset(doc)
unset(trailer)
unset(changelog_date)
