# What `cmake --install` puts in place, and what each package takes: on
# Windows the program and its documents as plain text for Notepad; elsewhere
# the program, its manual and its documents, which the tarball holds when
# the program is static, and, in a release build with Debian's
# or RPM's tools, the second build of the program that those packages carry,
# with their manuals, changelogs and copyright. The documents are made from
# README.md, NEWS.md and LICENSE, and the packages' own README text under
# packaging/readme/, so that none is written twice.

include(cmake/Readme.cmake)
include(cmake/DebianChangelog.cmake)

file(GLOB readme_parts CONFIGURE_DEPENDS packaging/readme/*.md)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS README.md NEWS.md LICENSE
                                                               packaging/windows/installer-rules.md
                                                               ${readme_parts})
# For the Debian package's documents here, and for rebuilding every package
# the same bytes (Packaging.cmake).
find_program(COUNTLOOP_GZIP gzip)

# The release's day, the newest in NEWS.md: the manual's date, and the
# winget manifest's.
countloop_newest_release_date(${PROJECT_SOURCE_DIR}/NEWS.md COUNTLOOP_RELEASE_DATE)
countloop_check_news_lines(${PROJECT_SOURCE_DIR}/NEWS.md)

if(WIN32)
  countloop_windows_readme(${PROJECT_BINARY_DIR}/README.txt)
  file(READ NEWS.md news)
  countloop_write_plain_text("${news}" ${PROJECT_BINARY_DIR}/NEWS.txt)
  file(READ LICENSE licence)
  string(REPLACE "\n" "\r\n" licence "${licence}")
  file(WRITE ${PROJECT_BINARY_DIR}/LICENSE.txt "${licence}")
  # The zip's files, which the installer installs and removes too.
  set(documents README.txt NEWS.txt LICENSE.txt)
  set(COUNTLOOP_WINDOWS_FILES countloop${CMAKE_EXECUTABLE_SUFFIX} ${documents})
  list(TRANSFORM documents PREPEND ${PROJECT_BINARY_DIR}/)
  install(TARGETS countloop RUNTIME DESTINATION . COMPONENT program)
  install(FILES ${documents} DESTINATION . COMPONENT program)
  return()
endif()

# The program and its manual, for every install. The manual is dated as the
# release it comes with.
configure_file(doc/countloop.1.in countloop.1 @ONLY)
install(TARGETS countloop RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT program)
install(FILES ${PROJECT_BINARY_DIR}/countloop.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT program)
# The static program is the tarball's, which holds what is installed: its
# README, and the licence, since nothing else in its folder holds one. A
# program linked to the system's libraries is installed as a distribution
# installs it, with a README for an installed program and no licence, which
# the distribution's package carries in its copyright file.
if(COUNTLOOP_STATIC)
  set(readers tarball)
  set(licence LICENSE)
else()
  set(readers installed)
  set(licence "")
endif()
countloop_shipped_readme(${readers} ${PROJECT_BINARY_DIR}/README.md)
install(FILES ${PROJECT_BINARY_DIR}/README.md NEWS.md ${licence} DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT program)

# The Debian package and the RPM, each installed only when asked for by name:
# the second build of the program, with the manual and the Debian changelog
# compressed without time stamps, in each one's layout.
set(COUNTLOOP_DEBIAN_PACKAGE OFF)
set(COUNTLOOP_RPM_PACKAGE OFF)
find_program(COUNTLOOP_DPKG_DEB dpkg-deb)
find_program(COUNTLOOP_RPMBUILD rpmbuild)
if(NOT TARGET countloop-debian)
  message(STATUS "countloop: no Debian package or RPM, which are made from release builds only")
  return()
elseif(NOT COUNTLOOP_GZIP)
  message(STATUS "countloop: no Debian package or RPM, which need gzip")
  return()
endif()
set(debian ${PROJECT_BINARY_DIR}/debian)
file(MAKE_DIRECTORY ${debian})
configure_file(${PROJECT_BINARY_DIR}/countloop.1 ${debian}/countloop.1 COPYONLY)
execute_process(COMMAND ${COUNTLOOP_GZIP} -9nf countloop.1 WORKING_DIRECTORY ${debian}
                COMMAND_ERROR_IS_FATAL ANY)

if(NOT COUNTLOOP_DPKG_DEB)
  message(STATUS "countloop: no Debian package, which needs dpkg-deb")
else()
  set(COUNTLOOP_DEBIAN_PACKAGE ON)
  countloop_changelog(debian ${PROJECT_SOURCE_DIR}/NEWS.md countloop "${COUNTLOOP_CONTACT}" ""
                      ${debian}/changelog)
  execute_process(COMMAND ${COUNTLOOP_GZIP} -9nf changelog WORKING_DIRECTORY ${debian}
                  COMMAND_ERROR_IS_FATAL ANY)
  countloop_debian_copyright(${PROJECT_SOURCE_DIR}/LICENSE ${debian}/copyright)
  countloop_shipped_readme(debian ${debian}/README.md)
  install(TARGETS countloop-debian RUNTIME DESTINATION bin COMPONENT debian EXCLUDE_FROM_ALL)
  install(FILES ${debian}/countloop.1.gz DESTINATION share/man/man1 COMPONENT debian
          EXCLUDE_FROM_ALL)
  install(FILES ${debian}/copyright ${debian}/changelog.gz ${debian}/README.md NEWS.md
          DESTINATION share/doc/countloop COMPONENT debian EXCLUDE_FROM_ALL)
endif()

# The RPM is labelled from the table of targets, so only its targets have one.
if(NOT COUNTLOOP_RPMBUILD OR NOT COUNTLOOP_TARGET_FOUND)
  message(STATUS "countloop: no RPM, which needs rpmbuild and a row of cmake/targets.txt")
else()
  set(COUNTLOOP_RPM_PACKAGE ON)
  countloop_changelog(rpm ${PROJECT_SOURCE_DIR}/NEWS.md countloop "${COUNTLOOP_CONTACT}"
                      ${COUNTLOOP_RPM_RELEASE} ${PROJECT_BINARY_DIR}/rpm-changelog)
  install(TARGETS countloop-debian RUNTIME DESTINATION bin COMPONENT rpm EXCLUDE_FROM_ALL)
  install(FILES ${debian}/countloop.1.gz DESTINATION share/man/man1 COMPONENT rpm EXCLUDE_FROM_ALL)
  countloop_shipped_readme(rpm ${PROJECT_BINARY_DIR}/rpm/README.md)
  install(FILES ${PROJECT_BINARY_DIR}/rpm/README.md NEWS.md DESTINATION share/doc/countloop
          COMPONENT rpm EXCLUDE_FROM_ALL)
  install(FILES LICENSE DESTINATION share/licenses/countloop COMPONENT rpm EXCLUDE_FROM_ALL)
endif()
