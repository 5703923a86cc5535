# Signs the Windows programs with Authenticode where cpack hands them over,
# or puts back the signatures published with a release, so that anyone can
# rebuild a signed release byte for byte from the sources.
#
# With COUNTLOOP_SIGN_PKCS12 and COUNTLOOP_SIGN_PASSWORD_FILE in the
# environment (and COUNTLOOP_SIGN_TIMESTAMP_URL, if a timestamp is wanted),
# each program is signed and its signature written beside the packages as
# NAME.sig. With COUNTLOOP_SIGNATURES, a folder of such .sig files, each is
# attached instead, once osslsigncode has checked it against the system's
# certificate authorities or those in COUNTLOOP_SIGN_CAFILE. With neither,
# nothing changes.
#
# cpack runs this before it packs (countloop.exe, as the zip and the
# installer take it) and after (the installer); makensis runs it on the
# programs the installer runs, with COUNTLOOP_SIGN_FILE, COUNTLOOP_SIGN_NAME
# and COUNTLOOP_SIGN_OUTPUT set: on the uninstaller it writes, and on copies
# of the helper and of NSIS's plugins, made from COUNTLOOP_SIGN_COPY. Only
# file names reach a command line: the password stays in its file.

include(${CMAKE_CURRENT_LIST_DIR}/ReleaseFiles.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/SourceDate.cmake)

# Seconds since 1970 of a time as openssl prints it in ISO's form
# ("2027-01-04 10:26:31Z").
function(countloop_iso_epoch text out)
  if(NOT text MATCHES "^([0-9-]+) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9])Z$")
    message(FATAL_ERROR "countloop: \"${text}\" is not a time of the form 2027-01-04 10:26:31Z")
  endif()
  set(hours ${CMAKE_MATCH_2})
  set(minutes ${CMAKE_MATCH_3})
  set(seconds ${CMAKE_MATCH_4})
  countloop_day_epoch(${CMAKE_MATCH_1} day)
  # math() reads "08" as eight; no zero is taken off, which left "00" empty.
  math(EXPR epoch "${day} + ${hours} * 3600 + ${minutes} * 60 + ${seconds}")
  set(${out} ${epoch} PARENT_SCOPE)
endfunction()

# The signing time: the source date, so that signing the same bytes again
# gives the same signature where there is no timestamp; or, for a
# certificate that starts later, its start, the first time at which its
# signature holds. A certificate that ended before the source date, or
# whose validity a timestamp taken now (with TIMESTAMPED) falls outside,
# stops the release: its signatures would not verify.
function(countloop_signing_time timestamped out)
  find_program(openssl openssl)
  if(NOT openssl)
    message(FATAL_ERROR "countloop: signing needs openssl, to read the certificate's validity")
  endif()
  # An older file's RC2 encryption needs OpenSSL 3's legacy provider,
  # which osslsigncode loads itself.
  foreach(legacy IN ITEMS "" -legacy)
    execute_process(COMMAND "${openssl}" pkcs12 ${legacy} -in "$ENV{COUNTLOOP_SIGN_PKCS12}" -passin
                            "file:$ENV{COUNTLOOP_SIGN_PASSWORD_FILE}" -nokeys -clcerts
                    COMMAND "${openssl}" x509 -noout -startdate -enddate -dateopt iso_8601
                    OUTPUT_VARIABLE validity ERROR_VARIABLE why RESULTS_VARIABLE results)
    if(results STREQUAL "0;0")
      break()
    endif()
  endforeach()
  if(NOT results STREQUAL "0;0")
    message(FATAL_ERROR "countloop: openssl cannot read the certificate of "
                        "$ENV{COUNTLOOP_SIGN_PKCS12}:\n${why}")
  endif()
  if(NOT validity MATCHES "notBefore=([^\n]+)\nnotAfter=([^\n]+)")
    message(FATAL_ERROR "countloop: no validity in the certificate of $ENV{COUNTLOOP_SIGN_PKCS12}")
  endif()
  set(start_text "${CMAKE_MATCH_1}")
  set(end_text "${CMAKE_MATCH_2}")
  countloop_iso_epoch("${start_text}" start)
  countloop_iso_epoch("${end_text}" end)
  set(time $ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP source_text "%Y-%m-%d %H:%M:%SZ" UTC)
  if(time LESS start)
    set(time ${start})
    message(STATUS "countloop: signing at the certificate's start, ${start_text}, "
                   "which follows the source date, ${source_text}")
  elseif(time GREATER end)
    message(FATAL_ERROR "countloop: the signing certificate ended at ${end_text}, before the "
                        "source date, ${source_text}: a signature made then would not verify")
  endif()
  if(timestamped)
    # string(TIMESTAMP) gives SOURCE_DATE_EPOCH where it is set.
    set(source_date $ENV{SOURCE_DATE_EPOCH})
    unset(ENV{SOURCE_DATE_EPOCH})
    string(TIMESTAMP now "%s" UTC)
    string(TIMESTAMP now_text "%Y-%m-%d %H:%M:%SZ" UTC)
    set(ENV{SOURCE_DATE_EPOCH} ${source_date})
    if(now LESS start OR now GREATER end)
      message(FATAL_ERROR "countloop: a timestamp now, ${now_text}, falls outside the signing "
                          "certificate's validity, ${start_text} to ${end_text}: "
                          "the signatures would not verify")
    endif()
  endif()
  set(${out} ${time} PARENT_SCOPE)
endfunction()

function(countloop_sign file name output)
  find_program(osslsigncode osslsigncode)
  if(NOT osslsigncode)
    message(FATAL_ERROR "countloop: signing needs osslsigncode")
  endif()
  set(signed "${file}.signed")
  file(REMOVE "${signed}")
  if(DEFINED ENV{COUNTLOOP_SIGN_PKCS12})
    if(NOT DEFINED ENV{COUNTLOOP_SIGN_PASSWORD_FILE})
      message(FATAL_ERROR "countloop: COUNTLOOP_SIGN_PKCS12 needs COUNTLOOP_SIGN_PASSWORD_FILE")
    endif()
    set(timestamp)
    if(DEFINED ENV{COUNTLOOP_SIGN_TIMESTAMP_URL})
      set(timestamp -ts "$ENV{COUNTLOOP_SIGN_TIMESTAMP_URL}")
    endif()
    # The zip and the installer each hand countloop.exe over, in one cpack
    # run. A timestamp is the authority's, which differs each time, so the
    # second takes the program signed the first time, and the signature
    # published fits both.
    file(SHA256 "${file}" unsigned)
    string(MAKE_C_IDENTIFIER "COUNTLOOP_SIGNED_${name}" signed_before)
    set(kept "${output}/_CPack_Packages/countloop-signed/${name}")
    if("$ENV{${signed_before}}" STREQUAL "${unsigned}" AND EXISTS "${kept}")
      message(STATUS "countloop: ${name} as signed for the package before")
      file(COPY_FILE "${kept}" "${file}")
      return()
    endif()
    countloop_signing_time("${timestamp}" time)
    execute_process(COMMAND "${osslsigncode}" sign -pkcs12 "$ENV{COUNTLOOP_SIGN_PKCS12}"
                            -readpass "$ENV{COUNTLOOP_SIGN_PASSWORD_FILE}" -h sha256 -n countloop
                            -time "${time}" ${timestamp} -in "${file}" -out "${signed}"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(MAKE_DIRECTORY "${output}/_CPack_Packages/countloop-signed")
    file(COPY_FILE "${signed}" "${kept}")
    set(ENV{${signed_before}} "${unsigned}")
    file(REMOVE "${output}/${name}.sig")
    execute_process(COMMAND "${osslsigncode}" extract-signature -in "${signed}" -out "${output}/${name}.sig"
                    OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    countloop_made("${output}" "${output}/${name}.sig")
    message(STATUS "countloop: signed ${name}; its signature is ${output}/${name}.sig")
  else()
    set(signature "$ENV{COUNTLOOP_SIGNATURES}/${name}.sig")
    if(NOT EXISTS "${signature}")
      message(FATAL_ERROR "countloop: no signature to attach to ${name}: ${signature}")
    endif()
    # osslsigncode checks the signature it attaches against the system's
    # certificate authorities, or those of COUNTLOOP_SIGN_CAFILE.
    set(authorities)
    if(DEFINED ENV{COUNTLOOP_SIGN_CAFILE})
      set(authorities -CAfile "$ENV{COUNTLOOP_SIGN_CAFILE}")
    endif()
    execute_process(COMMAND "${osslsigncode}" attach-signature -sigin "${signature}" ${authorities}
                            -in "${file}" -out "${signed}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    message(STATUS "countloop: attached ${signature} to ${name}")
  endif()
  file(RENAME "${signed}" "${file}")
endfunction()

if(NOT DEFINED ENV{COUNTLOOP_SIGN_PKCS12} AND NOT DEFINED ENV{COUNTLOOP_SIGNATURES})
  return()
endif()
if(DEFINED COUNTLOOP_SIGN_FILE)
  if(DEFINED COUNTLOOP_SIGN_COPY)
    file(REMOVE "${COUNTLOOP_SIGN_FILE}")
    get_filename_component(folder "${COUNTLOOP_SIGN_FILE}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${COUNTLOOP_SIGN_COPY}" "${COUNTLOOP_SIGN_FILE}")
  endif()
  countloop_sign("${COUNTLOOP_SIGN_FILE}" "${COUNTLOOP_SIGN_NAME}" "${COUNTLOOP_SIGN_OUTPUT}")
elseif(DEFINED CPACK_PACKAGE_FILES)
  if(CPACK_GENERATOR STREQUAL "NSIS")
    list(GET CPACK_PACKAGE_FILES 0 installer)
    get_filename_component(name "${installer}" NAME)
    countloop_sign("${installer}" "${name}" "${CPACK_PACKAGE_DIRECTORY}")
  endif()
elseif(DEFINED CPACK_TEMPORARY_DIRECTORY)
  file(GLOB_RECURSE programs "${CPACK_TEMPORARY_DIRECTORY}/*/countloop.exe")
  foreach(program IN LISTS programs)
    countloop_sign("${program}" countloop.exe "${CPACK_PACKAGE_DIRECTORY}")
  endforeach()
else()
  message(FATAL_ERROR "countloop: Sign.cmake signs for cpack, or with COUNTLOOP_SIGN_FILE")
endif()
