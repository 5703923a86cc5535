# countloop's icon, drawn by packaging/windows/icon.py, and the resources
# of each of its Windows programs: the icon, the version resource and the
# manifest (packaging/windows/program.rc.in). The installer takes the same
# icon (CPACK_COUNTLOOP_ICON).

find_package(Python3 3.9 REQUIRED COMPONENTS Interpreter)
set(COUNTLOOP_ICON ${PROJECT_BINARY_DIR}/countloop.ico)
add_custom_command(OUTPUT ${COUNTLOOP_ICON}
                   COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/packaging/windows/icon.py ${COUNTLOOP_ICON}
                   DEPENDS ${PROJECT_SOURCE_DIR}/packaging/windows/icon.py
                   COMMENT "Drawing countloop.ico")
add_custom_target(countloop-icon DEPENDS ${COUNTLOOP_ICON})

# Gives TARGET, the program NAME.exe, the resources, its Details tab saying
# DESCRIPTION.
function(countloop_windows_resources target name description)
  set(COUNTLOOP_RC_NAME ${name})
  set(COUNTLOOP_RC_DESCRIPTION "${description}")
  set(COUNTLOOP_RC_MANIFEST ${PROJECT_BINARY_DIR}/${name}.exe.manifest)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.exe.manifest.in
                 ${COUNTLOOP_RC_MANIFEST} @ONLY)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in
                 ${PROJECT_BINARY_DIR}/${name}.rc @ONLY)
  target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/${name}.rc)
  set_source_files_properties(${PROJECT_BINARY_DIR}/${name}.rc PROPERTIES
                              OBJECT_DEPENDS "${COUNTLOOP_ICON};${COUNTLOOP_RC_MANIFEST}")
  add_dependencies(${target} countloop-icon)
endfunction()
