# A package folder holds what the last cpack run made there, and nothing an
# earlier one made that this one did not: every file a run writes (packages,
# their checksums, signatures, manifests) is recorded, and the next run
# removes what is recorded before it makes anything. So the manifests and
# signatures of an earlier configuration cannot pass for this one's, nor
# can sha256sum --check vouch for them.
# RecordPackages.cmake records each package and its checksum, Sign.cmake
# and Manifests.cmake what they write.

# Records each of FILES, paths in FOLDER, the package folder, as made.
function(countloop_made folder)
  foreach(file IN LISTS ARGN)
    file(RELATIVE_PATH file "${folder}" "${file}")
    file(APPEND "${folder}/_CPack_Packages/countloop-made" "${file}\n")
  endforeach()
endfunction()

# Removes what the last run recorded in FOLDER, and starts a new record.
function(countloop_remove_earlier_release folder)
  set(record "${folder}/_CPack_Packages/countloop-made")
  if(EXISTS "${record}")
    file(STRINGS "${record}" files)
    foreach(file IN LISTS files)
      file(REMOVE_RECURSE "${folder}/${file}")
    endforeach()
  endif()
  file(WRITE "${record}" "")
endfunction()
