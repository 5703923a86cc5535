# Run by cpack after it has made a package: records it and its checksum as
# made by this run (see ReleaseFiles.cmake). The source release is made on
# its own and is no part of the record.

if(countloop_source_release)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/ReleaseFiles.cmake)
# cpack names each where it made it, before it copies it into the package
# folder, which is elsewhere where CPackOptions.cmake moved the making.
set(folder "${CPACK_PACKAGE_DIRECTORY}")
if(DEFINED CPACK_OUTPUT_FILE_PREFIX)
  set(folder "${CPACK_OUTPUT_FILE_PREFIX}")
endif()
foreach(made IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${made}" NAME)
  set(package "${folder}/${name}")
  countloop_made("${folder}" "${package}" "${package}.sha256")
endforeach()
