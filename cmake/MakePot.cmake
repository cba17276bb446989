# Extracts every text the program translates into a template catalog (.pot): the sources' Tr, N_
# and TrN (singular and plural), the stored window's texts (cmake/FormTexts.cmake) and the desktop
# entry's Name, GenericName, Comment and Keywords.
#   cmake -DSOURCE_DIR=<source tree> -DOUTPUT=<recorder.pot> -P MakePot.cmake
cmake_minimum_required(VERSION 3.25)
find_program(XGETTEXT xgettext REQUIRED)
find_program(MSGCAT msgcat REQUIRED)
get_filename_component(work ${OUTPUT} DIRECTORY)
file(MAKE_DIRECTORY ${work})

# Sources are named relative to the tree, so that the template's references do not depend on
# where the tree is.
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/shell/*.cpp ${SOURCE_DIR}/shell/*.h
     ${SOURCE_DIR}/controls/*.cpp ${SOURCE_DIR}/audio/*.cpp ${SOURCE_DIR}/platform/forms/*.cpp)
list(SORT sources)
execute_process(
  COMMAND ${CMAKE_COMMAND} -DFORM=${SOURCE_DIR}/shell/MailUnit1.form
          -DOUTPUT=${work}/MailUnit1.form.c -P ${CMAKE_CURRENT_LIST_DIR}/FormTexts.cmake
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${XGETTEXT} --from-code=UTF-8 --language=C++ --keyword --keyword=Tr --keyword=N_
          --keyword=TrN:1,2 --add-comments=TRANSLATORS: --package-name=recorder --no-location
          --sort-output -o ${work}/sources.pot ${sources}
  WORKING_DIRECTORY ${SOURCE_DIR}
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${XGETTEXT} --from-code=UTF-8 --language=C --keyword=N_ --no-location --sort-output
          -o ${work}/form.pot MailUnit1.form.c
  WORKING_DIRECTORY ${work}
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${XGETTEXT} --from-code=UTF-8 --language=Desktop --no-location --sort-output
          -o ${work}/desktop.pot resources/desktop/recorder.desktop.in
  WORKING_DIRECTORY ${SOURCE_DIR}
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(
  COMMAND ${MSGCAT} --use-first --sort-output -o ${OUTPUT} ${work}/sources.pot ${work}/form.pot
          ${work}/desktop.pot
  COMMAND_ERROR_IS_FATAL ANY)
