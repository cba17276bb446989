# Writes the texts of a text form (Caption, Hint, Title and Filter, the properties the program
# translates when it has read the form) as N_("...") lines of C, for xgettext.
#   cmake -DFORM=<file.form> -DOUTPUT=<file.c> -P FormTexts.cmake
cmake_minimum_required(VERSION 3.25)
file(READ ${FORM} form)
string(REGEX MATCHALL "[ \t\r\n](Caption|Hint|Title|Filter)[ \t\r\n]*=[ \t\r\n]*'[^']*'" texts "${form}")
set(lines "// The translatable texts of ${FORM}, written by cmake/FormTexts.cmake.\n")
foreach(text ${texts})
  string(REGEX REPLACE "^[^']*'([^']*)'$" "\\1" text "${text}")
  if(text STREQUAL "")
    continue()
  endif()
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(APPEND lines "N_(\"${text}\");\n")
endforeach()
file(WRITE ${OUTPUT} "${lines}")
