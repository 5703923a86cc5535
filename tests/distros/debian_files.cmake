# Writes the Debian package's changelog and copyright file into OUT_DIR,
# from SOURCE_DIR's NEWS.md and LICENSE, as the project's own packages have
# them, with the Debian revision REVISION and MAINTAINER signing:
#
#     cmake -DSOURCE_DIR=... -DMAINTAINER=... -DREVISION=1 -DOUT_DIR=... -P debian_files.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/DebianChangelog.cmake)
countloop_read_copyright(${SOURCE_DIR}/LICENSE)
countloop_changelog(debian ${SOURCE_DIR}/NEWS.md countloop "${MAINTAINER}" "${REVISION}" ${OUT_DIR}/changelog)
countloop_debian_copyright(${SOURCE_DIR}/LICENSE ${OUT_DIR}/copyright)
