# Run by cpack after it has made the installer: where the release's files
# will be downloaded from is COUNTLOOP_RELEASE_URL, and the manifests that
# tell winget and Scoop how to install them are written beside the packages,
# each with its .sha256. Everything in them comes from what CMake and CPack
# already have; the release date is the newest release's in NEWS.md, as the
# manual's, so that they are the same bytes from build to build. What they
# are named is PackageNames.cmake's. Without the URL none is made, and the
# ones an earlier run made are gone already (see ReleaseFiles.cmake).

if(NOT CPACK_GENERATOR STREQUAL "NSIS")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/ReleaseFiles.cmake)
set(url "${CPACK_COUNTLOOP_RELEASE_URL}")
if(url STREQUAL "")
  message(STATUS "countloop: no winget or Scoop manifests, which need COUNTLOOP_RELEASE_URL")
  return()
endif()
if(NOT url MATCHES "^https://([^/]+)/(.*/)?$")
  message(FATAL_ERROR "countloop: COUNTLOOP_RELEASE_URL must be an https:// folder, ending in /: ${url}")
endif()
set(homepage "https://${CMAKE_MATCH_1}/")

set(name "${CPACK_PACKAGE_NAME}")
set(version "${CPACK_PACKAGE_VERSION}")
set(publisher "${CPACK_PACKAGE_VENDOR}")
# Debian's summaries start in lower case; these are sentences' starts.
set(description "${CPACK_COUNTLOOP_SUMMARY}")
set(licence "${CPACK_COUNTLOOP_LICENCE}")
list(GET CPACK_PACKAGE_FILES 0 installer)
get_filename_component(installer_name "${installer}" NAME)
set(zip_name "${CPACK_COUNTLOOP_ZIP}")
set(zip "${CPACK_PACKAGE_DIRECTORY}/${zip_name}")
set(release_date "${CPACK_COUNTLOOP_RELEASE_DATE}")

# Written with a checksum file beside it in sha256sum's format, which Scoop's
# hash lookup also reads.
function(countloop_write_manifest path text)
  file(WRITE "${path}" "${text}")
  file(SHA256 "${path}" hash)
  get_filename_component(file_name "${path}" NAME)
  file(WRITE "${path}.sha256" "${hash}  ${file_name}\n")
  countloop_made("${CPACK_PACKAGE_DIRECTORY}" "${path}" "${path}.sha256")
  message(STATUS "countloop: wrote ${path}")
endfunction()

# The installer's failures, from packaging/windows/installer_status.h.
set(return_codes "")
foreach(code_and_response IN LISTS CPACK_COUNTLOOP_WINGET_RETURN_CODES)
  string(REPLACE ":" ";" code_and_response "${code_and_response}")
  list(GET code_and_response 0 code)
  list(GET code_and_response 1 response)
  string(APPEND return_codes "- InstallerReturnCode: ${code}\n  ReturnResponse: ${response}\n")
endforeach()

# winget's multi-file form: the version, the installer and the default
# locale.
set(id "${CPACK_COUNTLOOP_WINGET_ID}")
set(folder "${CPACK_PACKAGE_DIRECTORY}/${CPACK_COUNTLOOP_MANIFESTS_FOLDER}")
list(GET CPACK_COUNTLOOP_WINGET_MANIFESTS 0 version_manifest)
list(GET CPACK_COUNTLOOP_WINGET_MANIFESTS 1 installer_manifest)
list(GET CPACK_COUNTLOOP_WINGET_MANIFESTS 2 locale_manifest)
# The folders go with the files, when the next run removes them.
string(REGEX REPLACE "/.*" "" top "${CPACK_COUNTLOOP_MANIFESTS_FOLDER}")
countloop_made("${CPACK_PACKAGE_DIRECTORY}" "${CPACK_PACKAGE_DIRECTORY}/${top}")
set(schema "# yaml-language-server: $schema=https://aka.ms/winget-manifest")
set(manifest_version "1.10.0")
file(SHA256 "${installer}" installer_hash)
string(TOUPPER "${installer_hash}" installer_hash)
file(REMOVE_RECURSE "${folder}")

countloop_write_manifest("${folder}/${version_manifest}" "\
${schema}.version.${manifest_version}.schema.json
PackageIdentifier: ${id}
PackageVersion: ${version}
DefaultLocale: en-US
ManifestType: version
ManifestVersion: ${manifest_version}
")

# The installer takes nullsoft's /S and /D= as winget passes them. Its Apps
# & Features entry is the key named by the product code. Its exit statuses
# other than 0 are those of NSIS.template.in's FailWith: 2 for whatever it
# refused or could not do, having changed nothing.
countloop_write_manifest("${folder}/${installer_manifest}" "\
${schema}.installer.${manifest_version}.schema.json
PackageIdentifier: ${id}
PackageVersion: ${version}
InstallerType: nullsoft
Scope: user
UpgradeBehavior: install
ReleaseDate: ${release_date}
ProductCode: ${CPACK_COUNTLOOP_PRODUCT_CODE}
Commands:
- ${name}
AppsAndFeaturesEntries:
- DisplayName: ${name}
  Publisher: ${publisher}
  DisplayVersion: ${version}
  ProductCode: ${CPACK_COUNTLOOP_PRODUCT_CODE}
ExpectedReturnCodes:
${return_codes}Installers:
- Architecture: x86
  InstallerUrl: ${url}${installer_name}
  InstallerSha256: ${installer_hash}
ManifestType: installer
ManifestVersion: ${manifest_version}
")

countloop_write_manifest("${folder}/${locale_manifest}" "\
${schema}.defaultLocale.${manifest_version}.schema.json
PackageIdentifier: ${id}
PackageVersion: ${version}
PackageLocale: en-US
Publisher: ${publisher}
PackageName: ${name}
License: ${licence}
ShortDescription: ${description}
Moniker: ${name}
ManifestType: defaultLocale
ManifestVersion: ${manifest_version}
")

# Scoop's manifest, for the zip. A new release is looked for in the folder
# above the release's, where each release is a folder named by its version,
# and its files are those of this one with the version changed.
if(NOT EXISTS "${zip}")
  message(STATUS "countloop: no Scoop manifest, since ${zip_name} was not made")
  return()
endif()
file(SHA256 "${zip}" zip_hash)
string(REPLACE "${version}" "$version" update_url "${url}${zip_name}")
string(REGEX REPLACE "[^/]+/$" "" releases_url "${url}")
countloop_write_manifest("${CPACK_PACKAGE_DIRECTORY}/${CPACK_COUNTLOOP_SCOOP_MANIFEST}" "\
{
    \"version\": \"${version}\",
    \"description\": \"${description}\",
    \"homepage\": \"${homepage}\",
    \"license\": \"${licence}\",
    \"url\": \"${url}${zip_name}\",
    \"hash\": \"${zip_hash}\",
    \"extract_dir\": \"${CPACK_COUNTLOOP_ZIP_FOLDER}\",
    \"bin\": \"${name}.exe\",
    \"checkver\": {
        \"url\": \"${releases_url}\",
        \"regex\": \"([\\\\d.]+)/\"
    },
    \"autoupdate\": {
        \"url\": \"${update_url}\",
        \"hash\": {
            \"url\": \"$url.sha256\"
        }
    }
}
")
