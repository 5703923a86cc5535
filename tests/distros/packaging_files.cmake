# Writes into OUT_DIR what the distributions' packaging takes from NEWS.md
# and LICENSE, in SOURCE_DIR, as the project's own packages have it, signed
# by MAINTAINER with the package's revision REVISION: for STYLE debian the
# changelog and the copyright file, for STYLE rpm the RPM recipe's %changelog, as
# changelog.
#
#     cmake -DSTYLE=debian -DSOURCE_DIR=... -DMAINTAINER=... -DREVISION=1 -DOUT_DIR=... -P packaging_files.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/DebianChangelog.cmake)
countloop_read_copyright(${SOURCE_DIR}/LICENSE)
countloop_changelog(${STYLE} ${SOURCE_DIR}/NEWS.md countloop "${MAINTAINER}" "${REVISION}" ${OUT_DIR}/changelog)
if(STYLE STREQUAL "debian")
  countloop_debian_copyright(${SOURCE_DIR}/LICENSE ${OUT_DIR}/copyright)
endif()
