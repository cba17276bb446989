# Every catalog of po/ is complete: it has a translation of every text the program translates (as
# cmake/MakePot.cmake extracts them from the sources, the stored window and the desktop entry),
# none untranslated, none fuzzy, and msgfmt --check accepts it (format strings that match their
# source). Every language of po/LINGUAS has a catalog.
#   cmake -DSOURCE_DIR=<source tree> -DWORK=<scratch folder> -P CheckCatalogs.cmake
cmake_minimum_required(VERSION 3.25)
find_program(MSGFMT msgfmt REQUIRED)
find_program(MSGCMP msgcmp REQUIRED)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DOUTPUT=${WORK}/recorder.pot
          -P ${CMAKE_CURRENT_LIST_DIR}/MakePot.cmake
  COMMAND_ERROR_IS_FATAL ANY)

file(STRINGS ${SOURCE_DIR}/po/LINGUAS languages REGEX "^[^#]")
file(GLOB catalogs ${SOURCE_DIR}/po/*.po)
if(NOT catalogs)
  message(FATAL_ERROR "no catalogs in ${SOURCE_DIR}/po")
endif()
set(problems)
foreach(language ${languages})
  if(NOT EXISTS ${SOURCE_DIR}/po/${language}.po)
    string(APPEND problems "po/LINGUAS names ${language}, which has no po/${language}.po\n")
  endif()
endforeach()
foreach(po ${catalogs})
  get_filename_component(name ${po} NAME)
  # msgcmp counts an untranslated or fuzzy entry as missing.
  execute_process(COMMAND ${MSGCMP} ${po} ${WORK}/recorder.pot
                  RESULT_VARIABLE status ERROR_VARIABLE missing)
  if(NOT status EQUAL 0)
    string(APPEND problems "${name} lacks translations:\n${missing}\n")
  endif()
  execute_process(COMMAND ${MSGFMT} --check --statistics -o /dev/null ${po}
                  RESULT_VARIABLE status ERROR_VARIABLE statistics)
  if(NOT status EQUAL 0 OR statistics MATCHES "untranslated|fuzzy")
    string(APPEND problems "${name}: ${statistics}\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${problems}")
endif()
