# Run by cpack on each package it has made, before the checksum: makes the
# package the same bytes whatever the umask, file system or clock of the
# build. CPack's archives take each file's mode from the disk and list files
# in the order the file system gives them, and its Debian package takes the
# ar members' modes from the umask and counts the directories' sizes on disk.

# Every mode as if made under umask 022: what anyone may run stays runnable.
set(normal_modes u=rwX,go=rX)

function(run)
  execute_process(COMMAND ${ARGN} COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
endfunction()

# The source release holds only what git tracks, where it is made in a
# checkout, and records the date its files carry, so that a build of it
# where there is no git dates its own packages the same.
function(countloop_choose_source_release_files folder)
  if(countloop_source_is_checkout AND countloop_git)
    execute_process(COMMAND ${countloop_git} ls-files WORKING_DIRECTORY "${countloop_source_dir}"
                    OUTPUT_VARIABLE tracked COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" tracked "${tracked}")
    file(GLOB_RECURSE files RELATIVE "${folder}" "${folder}/*")
    foreach(file IN LISTS files)
      if(NOT file IN_LIST tracked)
        message(STATUS "countloop: leaving out ${file}, which git does not track")
        file(REMOVE "${folder}/${file}")
      endif()
    endforeach()
  endif()
  file(WRITE "${folder}/packaging/commit-time" "$ENV{SOURCE_DATE_EPOCH}\n")
endfunction()

# A tarball again from what it holds: names sorted, one owner, one time,
# normal modes, and an entry for the top folder, which CPack leaves out.
function(countloop_retar package scratch)
  run(${CMAKE_COMMAND} -E chdir "${scratch}" ${CMAKE_COMMAND} -E tar xf "${package}")
  file(GLOB top RELATIVE "${scratch}" "${scratch}/*")
  if(countloop_source_release)
    countloop_choose_source_release_files("${scratch}/${top}")
  endif()
  execute_process(
    COMMAND ${countloop_tar} --create --file=- --sort=name --format=gnu --numeric-owner --owner=0
            --group=0 --mode=${normal_modes} --mtime=@$ENV{SOURCE_DATE_EPOCH} ${top}
    COMMAND ${countloop_gzip} -9n
    WORKING_DIRECTORY "${scratch}" OUTPUT_FILE "${package}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Installed-Size as dpkg-gencontrol counts it: each file's size in KiB,
# rounded up, and 1 for each folder, the top one included.
function(countloop_installed_size tree out)
  file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE "${tree}" "${tree}/*")
  set(size 1)
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^DEBIAN(/|$)")
      continue()
    endif()
    set(entry "${tree}/${entry}")
    if(IS_SYMLINK "${entry}")
      file(READ_SYMLINK "${entry}" target)
      string(LENGTH "${target}" bytes)
    elseif(IS_DIRECTORY "${entry}")
      set(bytes 1024)
    else()
      file(SIZE "${entry}" bytes)
    endif()
    math(EXPR size "${size} + (${bytes} + 1023) / 1024")
  endforeach()
  set(${out} ${size} PARENT_SCOPE)
endfunction()

# The Debian package again, by dpkg-deb, from what CPack put in it.
function(countloop_redeb package scratch)
  set(tree "${scratch}/tree")
  run(${countloop_dpkg_deb} --raw-extract "${package}" "${tree}")
  run(chmod -R ${normal_modes} "${tree}")
  countloop_installed_size("${tree}" size)
  file(READ "${tree}/DEBIAN/control" control)
  string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${size}\n" control "${control}")
  file(WRITE "${tree}/DEBIAN/control" "${control}")
  file(REMOVE "${package}")
  run(${countloop_dpkg_deb} --root-owner-group -Zgzip -z9 --build "${tree}" "${package}")
endfunction()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(scratch "${CPACK_TOPLEVEL_DIRECTORY}/same-bytes")
  file(REMOVE_RECURSE "${scratch}")
  file(MAKE_DIRECTORY "${scratch}")
  if(package MATCHES "\\.tar\\.gz$")
    countloop_retar("${package}" "${scratch}")
  elseif(package MATCHES "\\.deb$")
    countloop_redeb("${package}" "${scratch}")
  endif()
  file(REMOVE_RECURSE "${scratch}")
endforeach()
