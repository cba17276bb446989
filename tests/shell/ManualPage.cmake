# The manual page documents the command line the program has: every option that `recorder --help`
# lists is described in it, it names no option the program does not take, and groff reads it
# without a warning.
#   cmake -DPROGRAM=<recorder> -DMANUAL=<recorder.1> -P ManualPage.cmake
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND ${PROGRAM} --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "recorder --help failed (${status})")
endif()
file(READ ${MANUAL} manual)
string(REPLACE "\\-" "-" manual_text "${manual}")

string(REGEX MATCHALL "--[a-z][a-z-]*" help_options "${help}")
string(REGEX MATCHALL "--[a-z][a-z-]*" manual_options "${manual_text}")
list(REMOVE_DUPLICATES help_options)
list(REMOVE_DUPLICATES manual_options)
if(NOT "--record" IN_LIST help_options)
  message(FATAL_ERROR "no options found in the help:\n${help}")
endif()

set(problems)
foreach(option ${help_options})
  # Described: an option's own paragraph starts with it (.TP, then .B/.BI/.BR and the option).
  string(REPLACE "-" "\\\\-" escaped "${option}")
  if(NOT manual MATCHES "\\.TP\n\\.B[IR]? ([^\n]*, )?${escaped}( |\n|\")")
    string(APPEND problems "  ${option} is listed by --help but not described\n")
  endif()
endforeach()
foreach(option ${manual_options})
  if(NOT option IN_LIST help_options)
    string(APPEND problems "  ${option} is in the manual page but not in --help\n")
  endif()
endforeach()

find_program(GROFF groff)
if(GROFF)
  execute_process(COMMAND ${GROFF} -man -ww -z ${MANUAL} ERROR_VARIABLE warnings)
  if(warnings)
    string(APPEND problems "  groff: ${warnings}")
  endif()
endif()

if(problems)
  message(FATAL_ERROR "The manual page ${MANUAL} and the program differ:\n${problems}")
endif()
