# Reads cmake/targets.txt, the table of Linux targets.

set(COUNTLOOP_TARGET_COLUMNS name preset triplet cpu rpm qemu link machine)

# Sets COUNTLOOP_TARGET_<COLUMN> in the caller from the row whose COLUMN is
# VALUE, and COUNTLOOP_TARGET_FOUND to whether there is one.
function(countloop_target_row column value)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/targets.txt rows REGEX "^[^#]")
  list(FIND COUNTLOOP_TARGET_COLUMNS ${column} at)
  set(found FALSE)
  foreach(row IN LISTS rows)
    string(REGEX REPLACE " +" ";" cells "${row}")
    list(GET cells ${at} cell)
    if(cell STREQUAL value)
      set(found TRUE)
      foreach(name IN LISTS COUNTLOOP_TARGET_COLUMNS)
        list(POP_FRONT cells cell)
        string(TOUPPER ${name} name)
        set(COUNTLOOP_TARGET_${name} "${cell}" PARENT_SCOPE)
      endforeach()
      break()
    endif()
  endforeach()
  set(COUNTLOOP_TARGET_FOUND ${found} PARENT_SCOPE)
endfunction()
