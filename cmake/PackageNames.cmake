# The name of every file a release is made of, stated here alone: CPack is
# told them (Packaging.cmake, CPackOptions.cmake.in, Manifests.cmake), the
# packages' READMEs name them, and the facts file (Facts.cmake) hands them
# to the tests and scripts.

set(COUNTLOOP_RPM_RELEASE 1)

# The tarball, Debian package and RPM, in that order, for the target of
# CPU (CMake's processor), ARCH (Debian's architecture) and RPM (RPM's).
function(countloop_linux_packages cpu arch rpm out)
  set(version ${PROJECT_VERSION})
  set(${out} ${PROJECT_NAME}-${version}-Linux-${cpu}.tar.gz ${PROJECT_NAME}_${version}_${arch}.deb
             ${PROJECT_NAME}-${version}-${COUNTLOOP_RPM_RELEASE}.${rpm}.rpm PARENT_SCOPE)
endfunction()

set(COUNTLOOP_SOURCE_RELEASE ${PROJECT_NAME}-${PROJECT_VERSION}.tar.gz)

# The zip unpacks to a folder of its own name; the installer is named after it.
set(COUNTLOOP_ZIP_FOLDER ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
set(COUNTLOOP_ZIP ${COUNTLOOP_ZIP_FOLDER}.zip)
set(COUNTLOOP_INSTALLER ${COUNTLOOP_ZIP_FOLDER}-setup.exe)

# winget's folder, manifests/<letter>/<publisher>/<package>/<version>, whose
# publisher part is the package's name, since identifiers hold no spaces;
# and Scoop's manifest.
string(SUBSTRING ${PROJECT_NAME} 0 1 letter)
set(COUNTLOOP_MANIFESTS_FOLDER manifests/${letter}/${PROJECT_NAME}/${PROJECT_NAME}/${PROJECT_VERSION})
set(COUNTLOOP_SCOOP_MANIFEST ${PROJECT_NAME}.json)
set(COUNTLOOP_WINGET_ID ${PROJECT_NAME}.${PROJECT_NAME})
set(COUNTLOOP_WINGET_MANIFESTS ${COUNTLOOP_WINGET_ID}.yaml ${COUNTLOOP_WINGET_ID}.installer.yaml
                               ${COUNTLOOP_WINGET_ID}.locale.en-US.yaml)

# The installer's Apps & Features entry, under HKEY_CURRENT_USER.
set(COUNTLOOP_PRODUCT_CODE ${PROJECT_NAME})
set(COUNTLOOP_UNINSTALL_KEY "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\${COUNTLOOP_PRODUCT_CODE}")
