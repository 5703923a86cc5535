# Reads cmake/targets.txt, the table of Linux targets. Run as a script, it
# prints the columns it is asked for by name, a row a line, for the scripts
# that need the table before anything is configured:
#
#     cmake -DCOLUMNS="preset;triplet" -P cmake/Targets.cmake

set(COUNTLOOP_TARGET_COLUMNS name preset triplet cpu rpm qemu link machine)

# Each row's cells, as a list of lists joined by "|", in OUT.
function(countloop_target_table out)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/targets.txt rows REGEX "^[^#]")
  list(LENGTH COUNTLOOP_TARGET_COLUMNS columns)
  set(table)
  foreach(row IN LISTS rows)
    string(REGEX REPLACE " +" ";" cells "${row}")
    list(LENGTH cells count)
    if(NOT count EQUAL columns)
      message(FATAL_ERROR "cmake/targets.txt: ${count} columns, not ${columns}: ${row}")
    endif()
    list(JOIN cells "|" cells)
    list(APPEND table "${cells}")
  endforeach()
  set(${out} "${table}" PARENT_SCOPE)
endfunction()

# Sets COUNTLOOP_TARGET_<COLUMN> in the caller from the row whose COLUMN is
# VALUE, and COUNTLOOP_TARGET_FOUND to whether there is one.
function(countloop_target_row column value)
  countloop_target_table(rows)
  list(FIND COUNTLOOP_TARGET_COLUMNS ${column} at)
  set(found FALSE)
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" cells "${row}")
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

# The e_machine of what the C++ compiler makes with the caller's flags, in
# OUT, or "" where it makes no ELF program. The compiler's target, not the
# running kernel's name: CMAKE_SYSTEM_PROCESSOR is `uname -m`, x86_64 in an
# i386 build root on an amd64 kernel.
function(countloop_compiler_machine out)
  set(folder ${CMAKE_BINARY_DIR}/CMakeFiles/countloop-machine)
  file(WRITE ${folder}/machine.cpp "int main() { return 0; }\n")
  try_compile(built ${folder}/build SOURCES ${folder}/machine.cpp COPY_FILE ${folder}/machine
              OUTPUT_VARIABLE said)
  set(machine "")
  if(built)
    # The ELF header: its magic, then its class and byte order, and e_machine
    # two bytes at offset 18 in that order.
    file(READ ${folder}/machine header LIMIT 20 HEX)
    string(SUBSTRING "${header}" 10 2 order)
    string(SUBSTRING "${header}" 36 2 first)
    string(SUBSTRING "${header}" 38 2 second)
    if(header MATCHES "^7f454c46" AND order STREQUAL "01")
      math(EXPR machine "0x${second}${first}")
    elseif(header MATCHES "^7f454c46" AND order STREQUAL "02")
      math(EXPR machine "0x${first}${second}")
    endif()
  endif()
  set(${out} "${machine}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT COLUMNS)
    message(FATAL_ERROR "usage: cmake -DCOLUMNS=\"COLUMN;...\" -P cmake/Targets.cmake; "
                        "the columns are ${COUNTLOOP_TARGET_COLUMNS}")
  endif()
  countloop_target_table(rows)
  foreach(row IN LISTS rows)
    string(REPLACE "|" ";" cells "${row}")
    set(line)
    foreach(column IN LISTS COLUMNS)
      list(FIND COUNTLOOP_TARGET_COLUMNS "${column}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "cmake/targets.txt has no column ${column}; it has ${COUNTLOOP_TARGET_COLUMNS}")
      endif()
      list(GET cells ${at} cell)
      list(APPEND line "${cell}")
    endforeach()
    list(JOIN line " " line)
    execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${line}")
  endforeach()
endif()
