# Writes what the build knows into one file in the build tree,
# countloop-facts.json, which pylib/facts.py reads for the tests, the
# scripts and the benchmark: so that none of them names a package, a
# version or the caption again, or reads the table of targets its own way.

# TEXT as a JSON string.
function(countloop_json_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# The list ARGN as a JSON array of strings.
function(countloop_json_strings out)
  set(items)
  foreach(item IN LISTS ARGN)
    countloop_json_string("${item}" item)
    list(APPEND items "${item}")
  endforeach()
  list(JOIN items ", " items)
  set(${out} "[${items}]" PARENT_SCOPE)
endfunction()

# Each row of the table, with its packages' names.
set(rows)
countloop_target_table(table)
foreach(row IN LISTS table)
  string(REPLACE "|" ";" cells "${row}")
  set(fields)
  foreach(column IN LISTS COUNTLOOP_TARGET_COLUMNS)
    list(POP_FRONT cells cell)
    set(cell_${column} ${cell})
    countloop_json_string("${cell}" cell)
    list(APPEND fields "\"${column}\": ${cell}")
  endforeach()
  countloop_linux_packages(${cell_cpu} ${cell_name} ${cell_rpm} names)
  countloop_json_strings(names ${names})
  list(APPEND fields "\"packages\": ${names}")
  list(JOIN fields ", " fields)
  list(APPEND rows "    {${fields}}")
endforeach()
list(JOIN rows ",\n" rows)

# This build's packages: the Linux ones it can make, or Windows's.
if(WIN32)
  set(packages ${COUNTLOOP_ZIP})
  if(COUNTLOOP_MAKENSIS)
    list(APPEND packages ${COUNTLOOP_INSTALLER})
  endif()
else()
  list(GET COUNTLOOP_PACKAGES 0 packages)
  if(COUNTLOOP_DEBIAN_PACKAGE AND COUNTLOOP_TARGET_FOUND)
    list(GET COUNTLOOP_PACKAGES 1 deb)
    list(APPEND packages ${deb})
  endif()
  if(COUNTLOOP_RPM_PACKAGE)
    list(GET COUNTLOOP_PACKAGES 2 rpm)
    list(APPEND packages ${rpm})
  endif()
endif()
set(manifests)
if(WIN32 AND COUNTLOOP_MAKENSIS AND NOT COUNTLOOP_RELEASE_URL STREQUAL "")
  list(TRANSFORM COUNTLOOP_WINGET_MANIFESTS PREPEND ${COUNTLOOP_MANIFESTS_FOLDER}/ OUTPUT_VARIABLE manifests)
  list(APPEND manifests ${COUNTLOOP_SCOOP_MANIFEST})
endif()
set(target "null")
if(COUNTLOOP_TARGET_FOUND)
  countloop_json_string(${COUNTLOOP_TARGET_NAME} target)
endif()

foreach(fact IN ITEMS version caption release_day homepage copyright publisher summary description
                      source_release zip
                      zip_folder installer
                      manifests_folder scoop_manifest release_url uninstall_key)
  set(value_version ${PROJECT_VERSION})
  set(value_caption ${COUNTLOOP_CAPTION})
  set(value_release_day ${COUNTLOOP_RELEASE_DATE})
  set(value_homepage ${PROJECT_HOMEPAGE_URL})
  set(value_copyright "${COUNTLOOP_COPYRIGHT}")
  set(value_publisher "${CPACK_PACKAGE_VENDOR}")
  set(value_summary ${PROJECT_DESCRIPTION})
  # On one line, as JSON strings are.
  string(REGEX REPLACE "[ \n]+" " " value_description "${CPACK_PACKAGE_DESCRIPTION}")
  set(value_source_release ${COUNTLOOP_SOURCE_RELEASE})
  set(value_zip ${COUNTLOOP_ZIP})
  set(value_zip_folder ${COUNTLOOP_ZIP_FOLDER})
  set(value_installer ${COUNTLOOP_INSTALLER})
  set(value_manifests_folder ${COUNTLOOP_MANIFESTS_FOLDER})
  set(value_scoop_manifest ${COUNTLOOP_SCOOP_MANIFEST})
  set(value_release_url "${COUNTLOOP_RELEASE_URL}")
  set(value_uninstall_key "HKCU\\${COUNTLOOP_UNINSTALL_KEY}")
  countloop_json_string("${value_${fact}}" json_${fact})
endforeach()
countloop_json_strings(packages ${packages})
countloop_json_strings(manifests ${manifests})
countloop_json_strings(winget_manifests ${COUNTLOOP_WINGET_MANIFESTS})

set(COUNTLOOP_FACTS_FILE ${PROJECT_BINARY_DIR}/countloop-facts.json)
file(CONFIGURE OUTPUT ${COUNTLOOP_FACTS_FILE} CONTENT "{
  \"version\": ${json_version},
  \"caption\": ${json_caption},
  \"release_day\": ${json_release_day},
  \"homepage\": ${json_homepage},
  \"copyright\": ${json_copyright},
  \"publisher\": ${json_publisher},
  \"summary\": ${json_summary},
  \"description\": ${json_description},
  \"packages\": ${packages},
  \"source_release\": ${json_source_release},
  \"zip\": ${json_zip},
  \"zip_folder\": ${json_zip_folder},
  \"installer\": ${json_installer},
  \"manifests_folder\": ${json_manifests_folder},
  \"winget_manifests\": ${winget_manifests},
  \"scoop_manifest\": ${json_scoop_manifest},
  \"manifests\": ${manifests},
  \"release_url\": ${json_release_url},
  \"uninstall_key\": ${json_uninstall_key},
  \"target\": ${target},
  \"targets\": [
${rows}
  ]
}
" @ONLY)
