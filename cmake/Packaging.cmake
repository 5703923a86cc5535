# What `cpack` makes of what cmake/Install.cmake puts in place: on Windows a
# zip and an installer; elsewhere a tarball of the program and a Debian
# package of a second build of it that takes the C library from the system;
# and, from either, a source release.

set(CPACK_PACKAGE_NAME countloop)
# The copyright holder, as LICENSE names it, is the publisher that Apps &
# Features and the programs' Details tab show.
set(CPACK_PACKAGE_VENDOR "${COUNTLOOP_COPYRIGHT_HOLDER}")
set(CPACK_COUNTLOOP_HOMEPAGE "${PROJECT_HOMEPAGE_URL}")
set(CPACK_PACKAGE_CONTACT "${COUNTLOOP_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_COUNTLOOP_SUMMARY "${COUNTLOOP_SUMMARY}")
# The package's description, after the summary: its one home, which the
# Debian package and the RPM take, and the distributions' packaging in
# tests/distros/ is held to (the description.fixtures test).
set(CPACK_PACKAGE_DESCRIPTION
    "countloop sets the title of its terminal to ${COUNTLOOP_CAPTION} and writes ten
lines to standard output, \"value of a: 10\" up to \"value of a: 19\", each
flushed as it is written. Its own code reads no input and no arguments,
and of the environment only TERM: a terminal that would show the title as
text gets none. It reports a failed write on standard error with exit
status 1.")
set(CPACK_PACKAGE_CHECKSUM SHA256)
set(CPACK_COUNTLOOP_LICENCE MIT)
set(CPACK_COUNTLOOP_COPYRIGHT "${COUNTLOOP_COPYRIGHT}")
# The installer's Apps & Features key, and its name.
set(CPACK_COUNTLOOP_PRODUCT_CODE ${COUNTLOOP_PRODUCT_CODE})
set(CPACK_COUNTLOOP_UNINSTALL_KEY "${COUNTLOOP_UNINSTALL_KEY}")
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

# The sources as git tracks them, under one folder named after the release,
# less the distributions' packaging that the tests build it with: Debian
# asks upstreams not to ship a debian/ folder of their own.
set(CPACK_SOURCE_GENERATOR TGZ)
string(REGEX REPLACE "\\.tar\\.gz$" "" CPACK_SOURCE_PACKAGE_FILE_NAME ${COUNTLOOP_SOURCE_RELEASE})
# CPack matches these against whole paths, so they start at the source folder,
# which may itself lie in a folder named build.
string(REGEX REPLACE "([][+.*()^$?|\\])" "\\\\\\1" source "${PROJECT_SOURCE_DIR}")
set(CPACK_SOURCE_IGNORE_FILES "^${source}/\\.git(/|$)" "^${source}/build/" "^${source}/(.*/)?__pycache__/"
                              "^${source}/tests/distros/"
                              "^${source}/CMakeUserPresets\\.json$")

# The tools that make a package the same bytes from build to build (gzip is
# found in Install.cmake). Without them the packages are still made, but as
# CPack makes them.
find_program(COUNTLOOP_TAR NAMES tar)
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
list(APPEND CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/RecordPackages.cmake)

# Which components go into which package, and the time stamps, are settled
# when cpack runs.
configure_file(cmake/CPackOptions.cmake.in CPackOptions.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackOptions.cmake)

# Each platform's packages.
if(WIN32)
  # The zip and its top folder; the installer is named after it, and
  # installs and removes the zip's files.
  set(CPACK_PACKAGE_FILE_NAME ${COUNTLOOP_ZIP_FOLDER})
  set(CPACK_COUNTLOOP_ZIP ${COUNTLOOP_ZIP})
  set(CPACK_COUNTLOOP_ZIP_FOLDER ${COUNTLOOP_ZIP_FOLDER})
  set(CPACK_COUNTLOOP_INSTALLER ${COUNTLOOP_INSTALLER})
  # What Manifests.cmake writes, and the day it gives as the release's.
  set(CPACK_COUNTLOOP_MANIFESTS_FOLDER ${COUNTLOOP_MANIFESTS_FOLDER})
  set(CPACK_COUNTLOOP_WINGET_ID ${COUNTLOOP_WINGET_ID})
  set(CPACK_COUNTLOOP_WINGET_MANIFESTS ${COUNTLOOP_WINGET_MANIFESTS})
  set(CPACK_COUNTLOOP_SCOOP_MANIFEST ${COUNTLOOP_SCOOP_MANIFEST})
  set(CPACK_COUNTLOOP_RELEASE_DATE ${COUNTLOOP_RELEASE_DATE})
  set(CPACK_COUNTLOOP_FILES ${COUNTLOOP_WINDOWS_FILES})
  set(CPACK_GENERATOR ZIP)
  # The installer, from a template of our own, beside the zip.
  find_program(COUNTLOOP_MAKENSIS makensis)
  if(COUNTLOOP_MAKENSIS)
    list(APPEND CPACK_GENERATOR NSIS)
    # makensis overruns a buffer on a script named by a path of 300 or so
    # characters, as a package folder deep in a tree gives cpack's script;
    # this runs it in the script's folder, on the script's name alone.
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/makensis-in-folder @ONLY CONTENT [=[
#!/usr/bin/env bash
script=${!#}
cd "$(dirname "$script")" && exec "@COUNTLOOP_MAKENSIS@" "${@:1:$#-1}" "$(basename "$script")"
]=])
    file(CHMOD ${PROJECT_BINARY_DIR}/makensis-in-folder PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
                                                                   GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(CPACK_COUNTLOOP_MAKENSIS ${PROJECT_BINARY_DIR}/makensis-in-folder)
    set(CPACK_MODULE_PATH ${PROJECT_SOURCE_DIR}/packaging/windows)
    set(CPACK_COUNTLOOP_USER_PATH ${PROJECT_BINARY_DIR}/user-path.exe)
    set(CPACK_COUNTLOOP_ICON ${COUNTLOOP_ICON})
    set(CPACK_COUNTLOOP_CAPTION "${COUNTLOOP_CAPTION}")
    set(CPACK_COUNTLOOP_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/windows)
    # The exit statuses, for the template's FailWith calls and for winget's
    # ExpectedReturnCodes (Manifests.cmake), as CODE:RESPONSE.
    include(cmake/InstallerStatus.cmake)
    countloop_read_installer_statuses(${PROJECT_SOURCE_DIR}/packaging/windows/installer_status.h)
    set(CPACK_COUNTLOOP_WINGET_RETURN_CODES "")
    foreach(name IN LISTS COUNTLOOP_INSTALLER_STATUSES)
      set(CPACK_COUNTLOOP_STATUS_${name} ${COUNTLOOP_INSTALLER_STATUS_${name}})
      if(NOT COUNTLOOP_INSTALLER_WINGET_${name} STREQUAL "")
        list(APPEND CPACK_COUNTLOOP_WINGET_RETURN_CODES
             "${COUNTLOOP_INSTALLER_STATUS_${name}}:${COUNTLOOP_INSTALLER_WINGET_${name}}")
      endif()
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
                                           packaging/windows/installer_status.h)
    # The programs signed where the environment asks for it, before they are
    # packed and the installer after; then the manifests for winget and
    # Scoop, with the hashes of what is published.
    set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/Sign.cmake)
    list(APPEND CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/Sign.cmake
         ${PROJECT_SOURCE_DIR}/cmake/Manifests.cmake)
  else()
    message(STATUS "countloop: no installer, which needs makensis (Debian's nsis)")
  endif()
else()
  set(CPACK_SYSTEM_NAME Linux-${CMAKE_SYSTEM_PROCESSOR})
  # The tarball's program is the self-contained one.
  set(CPACK_GENERATOR "")
  if(COUNTLOOP_STATIC)
    list(APPEND CPACK_GENERATOR TGZ)
  endif()
  if(COUNTLOOP_DEBIAN_PACKAGE)
    list(APPEND CPACK_GENERATOR DEB)
  endif()
  if(COUNTLOOP_RPM_PACKAGE)
    list(APPEND CPACK_GENERATOR RPM)
  endif()
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  # A target of the table names its packages; another machine's build names
  # its tarball after its processor, and leaves the Debian package's name to
  # CPack, which takes the host's architecture.
  if(COUNTLOOP_TARGET_FOUND)
    countloop_linux_packages(${COUNTLOOP_TARGET_CPU} ${COUNTLOOP_TARGET_NAME} ${COUNTLOOP_TARGET_RPM}
                             COUNTLOOP_PACKAGES)
    list(GET COUNTLOOP_PACKAGES 1 CPACK_DEBIAN_FILE_NAME)
    list(GET COUNTLOOP_PACKAGES 2 CPACK_RPM_FILE_NAME)
  else()
    countloop_linux_packages(${CMAKE_SYSTEM_PROCESSOR} - - COUNTLOOP_PACKAGES)
    list(GET COUNTLOOP_PACKAGES 0 COUNTLOOP_PACKAGES)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  endif()
  list(GET COUNTLOOP_PACKAGES 0 tarball)
  string(REGEX REPLACE "\\.tar\\.gz$" "" CPACK_ARCHIVE_FILE_NAME ${tarball})
  set(CPACK_DEBIAN_PACKAGE_NAME countloop)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # CPack would take the architecture from the host's dpkg, whatever the
  # program is built for.
  if(COUNTLOOP_TARGET_FOUND)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${COUNTLOOP_TARGET_NAME})
  endif()
  # The C library the program needs, which cpack reads from it (see
  # CPackOptions.cmake.in): dpkg-shlibdeps would look for it among the host's
  # packages, where another machine's is not.
  set(CPACK_COUNTLOOP_READELF "${CMAKE_READELF}")
  set(CPACK_COUNTLOOP_PACKAGED_PROGRAM ${PROJECT_BINARY_DIR}/debian-program/countloop)
  # After the summary, which CPack puts first.
  set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")

  # The RPM, named as rpmbuild names it and labelled from the table.
  set(CPACK_RPM_COMPONENT_INSTALL ON)
  set(CPACK_RPM_PACKAGE_NAME countloop)
  # RPM's summaries start with a capital letter, Debian's without.
  set(CPACK_RPM_PACKAGE_SUMMARY "${COUNTLOOP_SUMMARY}")
  set(CPACK_RPM_PACKAGE_RELEASE ${COUNTLOOP_RPM_RELEASE})
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${COUNTLOOP_TARGET_RPM})
  set(CPACK_RPM_PACKAGE_LICENSE ${CPACK_COUNTLOOP_LICENCE})
  set(CPACK_RPM_PACKAGE_GROUP Applications/Text)
  set(CPACK_RPM_PACKAGE_URL ${PROJECT_HOMEPAGE_URL})
  # Installed where the system's packages are, like theirs, not anywhere.
  set(CPACK_PACKAGE_RELOCATABLE OFF)
  set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)
  set(CPACK_RPM_USER_FILELIST "%license /usr/share/licenses/countloop/LICENSE"
                              "%doc /usr/share/doc/countloop/README.md"
                              "%doc /usr/share/doc/countloop/NEWS.md")
  # Its own folders, which rpmbuild makes under the umask, as CPack makes
  # the others.
  set(CPACK_RPM_DEFAULT_DIR_PERMISSIONS ${CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
  # The folders every system has already; the package owns only its own.
  set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1
                                                    /usr/share/licenses /usr/share/doc)
  # The same bytes from any build: the build time is the source date, the
  # host a fixed name, and every file's time the source date, set in place
  # of rpmbuild's own steps after installing. The program is stripped and
  # the manual compressed already, and Debian's compressing step fails under
  # dash. rpmbuild's database, which Debian's rpm keeps in the home folder,
  # stays in cpack's own.
  set(CPACK_RPM_SPEC_MORE_DEFINE "%define _buildhost countloop
%define use_source_date_epoch_as_buildtime 1
%define _build_id_links none
%define _dbpath %{_topdir}/rpmdb
%define packager ${COUNTLOOP_CONTACT}")
  set(CPACK_RPM_SPEC_INSTALL_POST
      "find \"$RPM_BUILD_ROOT\" -exec touch --no-dereference --date=@$SOURCE_DATE_EPOCH {} +")
endif()
