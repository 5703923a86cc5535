# Run by cpack after it has made a package: records it and its checksum as
# made by this run (see ReleaseFiles.cmake). The source release is made on
# its own and is no part of the record.

if(countloop_source_release)
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/ReleaseFiles.cmake)
# cpack names each where it made it, before it copies it into the package
# folder.
foreach(made IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name "${made}" NAME)
  set(package "${CPACK_PACKAGE_DIRECTORY}/${name}")
  countloop_made("${CPACK_PACKAGE_DIRECTORY}" "${package}" "${package}.sha256")
endforeach()
