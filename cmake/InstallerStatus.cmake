# The installer's exit statuses, from their one list in
# packaging/windows/installer_status.h: COUNTLOOP_INSTALLER_STATUSES names
# them, and COUNTLOOP_INSTALLER_STATUS_<NAME> and
# COUNTLOOP_INSTALLER_WINGET_<NAME> give each one's code and winget's
# ReturnResponse.
function(countloop_read_installer_statuses header)
  file(READ "${header}" text)
  set(entry "{([0-9]+), \"([A-Z_]+)\", \"([A-Za-z]*)\", \"[^\"]*\"}")
  string(REGEX MATCHALL "${entry}" entries "${text}")
  if(NOT entries)
    message(FATAL_ERROR "${header} lists no exit status")
  endif()
  set(names "")
  foreach(found IN LISTS entries)
    string(REGEX MATCH "${entry}" found "${found}")
    list(APPEND names ${CMAKE_MATCH_2})
    set(COUNTLOOP_INSTALLER_STATUS_${CMAKE_MATCH_2} ${CMAKE_MATCH_1} PARENT_SCOPE)
    set(COUNTLOOP_INSTALLER_WINGET_${CMAKE_MATCH_2} "${CMAKE_MATCH_3}" PARENT_SCOPE)
  endforeach()
  set(COUNTLOOP_INSTALLER_STATUSES ${names} PARENT_SCOPE)
endfunction()
