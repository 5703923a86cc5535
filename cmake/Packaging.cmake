# What `cmake --install` puts in place and what `cpack` makes of it: on
# Windows a zip and an installer; elsewhere a tarball of the program and a
# Debian package of a second build of it that takes the C library from the
# system; and, from either, a source release.

include(cmake/Readme.cmake)
include(cmake/DebianChangelog.cmake)

set(CPACK_PACKAGE_NAME countloop)
set(CPACK_PACKAGE_VENDOR "countloop contributors")
set(CPACK_PACKAGE_CONTACT "countloop contributors <countloop@example.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "worked example of a counting loop")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_COUNTLOOP_LICENCE MIT)
set(CPACK_COUNTLOOP_COPYRIGHT "${COUNTLOOP_COPYRIGHT}")
# The name of the installer's Apps & Features key.
set(CPACK_COUNTLOOP_PRODUCT_CODE countloop)
# Where a release's files will be downloaded from; with it, cpack also makes
# the manifests for winget and Scoop (see cmake/Manifests.cmake).
set(COUNTLOOP_RELEASE_URL "" CACHE STRING
    "The https:// folder a release's files will be downloaded from, ending in /")
set(CPACK_COUNTLOOP_RELEASE_URL "${COUNTLOOP_RELEASE_URL}")
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# Each package takes its components (see CPackOptions.cmake.in); through
# components, CPack also lists an archive's files sorted rather than in the
# file system's order.
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)

# The sources as git tracks them, under one folder named after the release.
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_PACKAGE_FILE_NAME countloop-${PROJECT_VERSION})
# CPack matches these against whole paths, so they start at the source folder,
# which may itself lie in a folder named build.
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" source "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES "^${source}/\\.git(/|$)" "^${source}/build/" "^${source}/(.*/)?__pycache__/"
                              "^${source}/CMakeUserPresets\\.json$")

# The tools that make a package the same bytes from build to build. Without
# them the packages are still made, but as CPack makes them.
find_program(COUNTLOOP_TAR NAMES tar)
find_program(COUNTLOOP_GZIP gzip)
find_program(COUNTLOOP_DPKG_DEB dpkg-deb)
find_program(COUNTLOOP_GIT git)
if(COUNTLOOP_TAR AND COUNTLOOP_GZIP)
  execute_process(COMMAND ${COUNTLOOP_TAR} --version OUTPUT_VARIABLE tar_version ERROR_QUIET)
  if(tar_version MATCHES "GNU tar")
    set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/SameBytes.cmake)
  endif()
endif()
if(NOT CPACK_POST_BUILD_SCRIPTS)
  message(STATUS "countloop: the packages will not be reproducible, which needs GNU tar and gzip")
endif()

# Which components go into which package, and the time stamps, are settled
# when cpack runs.
configure_file(cmake/CPackOptions.cmake.in CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackOptions.cmake)

function(countloop_package program debian_program)
  # The READMEs and release notes of the packages are made from these.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS README.md NEWS.md)
  if(WIN32)
    countloop_windows_readme(${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/README.txt)
    file(READ NEWS.md news)
    countloop_write_plain_text("${news}" ${PROJECT_BINARY_DIR}/NEWS.txt)
    file(READ LICENSE licence)
    string(REPLACE "\n" "\r\n" licence "${licence}")
    file(WRITE ${PROJECT_BINARY_DIR}/LICENSE.txt "${licence}")
    install(TARGETS ${program} RUNTIME DESTINATION . COMPONENT program)
    # The installer installs and removes what the zip holds: these and the
    # program.
    set(documents README.txt NEWS.txt LICENSE.txt)
    list(TRANSFORM documents PREPEND ${PROJECT_BINARY_DIR}/ OUTPUT_VARIABLE document_paths)
    install(FILES ${document_paths} DESTINATION . COMPONENT program)
    set(CPACK_COUNTLOOP_FILES countloop${CMAKE_EXECUTABLE_SUFFIX} ${documents} PARENT_SCOPE)

    # The installer, from a template of our own, beside the zip.
    find_program(COUNTLOOP_MAKENSIS makensis)
    if(NOT COUNTLOOP_MAKENSIS)
      message(STATUS "countloop: no installer, which needs makensis (Debian's nsis)")
      set(CPACK_GENERATOR ZIP PARENT_SCOPE)
      return()
    endif()
    set(CPACK_GENERATOR ZIP NSIS PARENT_SCOPE)
    set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows PARENT_SCOPE)
    set(CPACK_COUNTLOOP_USER_PATH ${PROJECT_BINARY_DIR}/user-path.exe PARENT_SCOPE)
    # The programs signed where the environment asks for it, before they are
    # packed and the installer after; then the manifests for winget and
    # Scoop, with the hashes of what is published.
    set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/Sign.cmake PARENT_SCOPE)
    set(CPACK_POST_BUILD_SCRIPTS ${CPACK_POST_BUILD_SCRIPTS} ${PROJECT_SOURCE_DIR}/cmake/Sign.cmake
                                 ${PROJECT_SOURCE_DIR}/cmake/Manifests.cmake PARENT_SCOPE)
    return()
  endif()

  # The tarball, and `cmake --install`. The manual is dated as the release
  # it comes with.
  countloop_newest_release_date(${PROJECT_SOURCE_DIR}/NEWS.md COUNTLOOP_RELEASE_DATE)
  configure_file(doc/countloop.1.in countloop.1 @ONLY)
  countloop_shipped_readme(${PROJECT_SOURCE_DIR}/README.md ${PROJECT_BINARY_DIR}/README.md)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
  install(FILES ${PROJECT_BINARY_DIR}/countloop.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
          COMPONENT program)
  install(FILES ${PROJECT_BINARY_DIR}/README.md NEWS.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR}
          COMPONENT program)

  # The Debian package, only when asked for by name: Debian's layout, with its
  # manual and changelog compressed without time stamps, and the licence in
  # Debian's machine-readable copyright file.
  if(NOT TARGET ${debian_program})
    message(STATUS "countloop: no Debian package, which is made from release builds only")
    set(CPACK_GENERATOR TGZ PARENT_SCOPE)
    return()
  endif()
  find_program(COUNTLOOP_SHLIBDEPS dpkg-shlibdeps)
  if(NOT COUNTLOOP_GZIP OR NOT COUNTLOOP_SHLIBDEPS OR NOT COUNTLOOP_DPKG_DEB)
    message(STATUS "countloop: no Debian package, which needs gzip, dpkg-shlibdeps and dpkg-deb")
    set(CPACK_GENERATOR TGZ PARENT_SCOPE)
    return()
  endif()
  set(debian ${PROJECT_BINARY_DIR}/debian)
  file(MAKE_DIRECTORY ${debian})
  configure_file(${PROJECT_BINARY_DIR}/countloop.1 ${debian}/countloop.1 COPYONLY)
  countloop_debian_changelog(${PROJECT_SOURCE_DIR}/NEWS.md countloop "${CPACK_PACKAGE_CONTACT}"
                             ${debian}/changelog)
  execute_process(COMMAND ${COUNTLOOP_GZIP} -9nf countloop.1 changelog
                  WORKING_DIRECTORY ${debian} COMMAND_ERROR_IS_FATAL ANY)
  install(TARGETS ${debian_program} RUNTIME DESTINATION bin COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${debian}/countloop.1.gz DESTINATION share/man/man1 COMPONENT debian
          EXCLUDE_FROM_ALL)
  countloop_debian_copyright(${PROJECT_SOURCE_DIR}/LICENSE ${debian}/copyright)
  install(FILES ${debian}/copyright ${debian}/changelog.gz ${PROJECT_BINARY_DIR}/README.md
                NEWS.md DESTINATION share/doc/countloop COMPONENT debian EXCLUDE_FROM_ALL)

  set(CPACK_GENERATOR TGZ DEB PARENT_SCOPE)
endfunction()

if(WIN32)
  # The zip and its top folder; the installer is named after it.
  set(CPACK_PACKAGE_FILE_NAME countloop-${PROJECT_VERSION}-win32)
  set(CPACK_COUNTLOOP_ZIP_NAME ${CPACK_PACKAGE_FILE_NAME})
else()
  set(CPACK_SYSTEM_NAME Linux-${CMAKE_SYSTEM_PROCESSOR})
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_ARCHIVE_FILE_NAME countloop-${PROJECT_VERSION}-${CPACK_SYSTEM_NAME})
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_NAME countloop)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # After the summary, which CPack puts first.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
      "countloop sets the title of its terminal to www.example.com and writes ten
lines to standard output, \"value of a: 10\" up to \"value of a: 19\", each
flushed as it is written. It reads no input, no arguments and no environment,
and reports a failed write on standard error with exit status 1.")
endif()
