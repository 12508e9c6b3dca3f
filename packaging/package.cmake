# What an install and the packages hold: the binary, the manual page gzipped,
# the licence as a machine-readable copyright file and a changelog.
include(GNUInstallDirs)

set(LINEMEND_MAINTAINER "the LINEMEND authors <linemend@example.org>")
set(LINEMEND_SUMMARY "tidies one plain text file in place, on an 80 x 25 screen")
set(LINEMEND_RELEASE_DATE "Wed, 23 Dec 2026 12:00:00 +0000")
set(LINEMEND_SHIP_DIR ${CMAKE_BINARY_DIR}/ship)

# The copyright file carries the licence text, indented as that format wants.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE LINEMEND_LICENSE_TEXT)
string(REGEX REPLACE "^MIT License\n\nCopyright[^\n]*\n\n" "" LINEMEND_LICENSE_TEXT
       "${LINEMEND_LICENSE_TEXT}")
string(REGEX REPLACE "\n+$" "" LINEMEND_LICENSE_TEXT "${LINEMEND_LICENSE_TEXT}")
string(REPLACE "\n\n" "\n.\n" LINEMEND_LICENSE_TEXT "${LINEMEND_LICENSE_TEXT}")
string(REPLACE "\n" "\n " LINEMEND_LICENSE_TEXT "${LINEMEND_LICENSE_TEXT}")
file(WRITE ${LINEMEND_SHIP_DIR}/copyright
     "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     "Upstream-Name: linemend\n\n"
     "Files: *\n"
     "Copyright: 2026 the LINEMEND authors\n"
     "License: Expat\n"
     " ${LINEMEND_LICENSE_TEXT}\n")
file(WRITE ${LINEMEND_SHIP_DIR}/changelog
     "linemend (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
     "  * First packaged release.\n\n"
     " -- ${LINEMEND_MAINTAINER}  ${LINEMEND_RELEASE_DATE}\n")

# gzip -n: no name or time stamp inside, so the same sources give the same bytes.
add_custom_command(
  OUTPUT ${LINEMEND_SHIP_DIR}/linemend.1.gz ${LINEMEND_SHIP_DIR}/changelog.gz
  COMMAND sh -c "gzip -9n -c \"$0\" > \"$1\" && gzip -9n -c \"$2\" > \"$3\""
          ${CMAKE_SOURCE_DIR}/docs/linemend.1 ${LINEMEND_SHIP_DIR}/linemend.1.gz
          ${LINEMEND_SHIP_DIR}/changelog ${LINEMEND_SHIP_DIR}/changelog.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/docs/linemend.1 ${LINEMEND_SHIP_DIR}/changelog
  VERBATIM)
add_custom_target(linemend_ship_files ALL
                  DEPENDS ${LINEMEND_SHIP_DIR}/linemend.1.gz ${LINEMEND_SHIP_DIR}/changelog.gz)

# make install asks for a list of the folders it is about to make (and the
# program's own doc folder), so that make uninstall can take away those left
# empty; a package build asks for none. Paths are listed without DESTDIR, as
# in the install manifest.
set(LINEMEND_INSTALL_FOLDERS
    ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1 ${CMAKE_INSTALL_DATAROOTDIR}/doc/linemend)
install(CODE "set(linemend_folders \"${LINEMEND_INSTALL_FOLDERS}\")")
install(CODE [[
  if(DEFINED ENV{LINEMEND_FOLDER_LIST})
    set(linemend_made "")
    foreach(folder IN LISTS linemend_folders)
      if(IS_ABSOLUTE "${folder}")
        set(path "${folder}")
      else()
        set(path "${CMAKE_INSTALL_PREFIX}/${folder}")
      endif()
      if(folder MATCHES "/doc/linemend$")
        list(APPEND linemend_made "${path}")
      endif()
      while(NOT IS_DIRECTORY "$ENV{DESTDIR}${path}")
        get_filename_component(parent "${path}" DIRECTORY)
        if(parent STREQUAL path OR parent STREQUAL "")
          break()
        endif()
        list(APPEND linemend_made "${path}")
        set(path "${parent}")
      endwhile()
    endforeach()
    list(REMOVE_DUPLICATES linemend_made)
    string(REPLACE ";" "\n" linemend_made "${linemend_made}")
    file(WRITE "$ENV{LINEMEND_FOLDER_LIST}" "${linemend_made}\n")
  endif()
]])
install(TARGETS linemend RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped program (make install, make package) also loses the compilers'
# names in .comment, which nothing reads.
if(CMAKE_OBJCOPY)
  install(CODE "set(linemend_objcopy \"${CMAKE_OBJCOPY}\")
    set(linemend_program \"${CMAKE_INSTALL_BINDIR}/linemend\")")
  install(CODE [[
    if(CMAKE_INSTALL_DO_STRIP)
      if(NOT IS_ABSOLUTE "${linemend_program}")
        set(linemend_program "${CMAKE_INSTALL_PREFIX}/${linemend_program}")
      endif()
      execute_process(COMMAND "${linemend_objcopy}" --remove-section=.comment
                              "$ENV{DESTDIR}${linemend_program}" RESULT_VARIABLE failed)
      if(failed)
        message(FATAL_ERROR "objcopy could not take .comment out of ${linemend_program}")
      endif()
    endif()
  ]])
endif()
install(FILES ${LINEMEND_SHIP_DIR}/linemend.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${LINEMEND_SHIP_DIR}/copyright ${LINEMEND_SHIP_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/linemend)

set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_NAME linemend)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "the LINEMEND authors")
set(CPACK_PACKAGE_CONTACT ${LINEMEND_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${LINEMEND_SUMMARY})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LINEMEND_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# CPack puts the summary above this as the first line.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "LINEMEND asks for a file by name, by the start of its name or from a\n"
    "sorted, numbered list, and rewrites it keeping only line ends and the\n"
    "printable ASCII characters: runs of blanks become one blank, a blank and\n"
    "a capital follow every full stop, question mark and exclamation mark, and\n"
    "the empty lines of a CR LF text go. The text is echoed on the screen\n"
    "while it is written to a work file, which then replaces the original.")
string(REPLACE ";" "" CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
set(CPACK_ARCHIVE_FILE_NAME linemend-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME})
include(CPack)
