# The translation catalogs on disk. The program carries its own catalogs compiled in
# (platform/CMakeLists.txt, cmake/EmbedCatalogs.cmake) and needs none of these files; on Linux
# each po/<language>.po is also compiled by msgfmt into
# <build>/locale/<language>/LC_MESSAGES/recorder.mo and installed under share/locale, the place
# the desktop's tools look for a program's catalogs (a catalog folder the program finds there,
# platform/rtl/Translate.h, may add languages). The desktop entry is made from its template with
# the catalogs' names and comments. The Windows program needs no catalog beside it.
#
# Targets: `pot` extracts the texts into <build>/po/recorder.pot (`make pot` copies it to po/ and
# merges it into the catalogs); the test Translations.CatalogsAreComplete fails on a text of the
# sources, the stored window or the desktop entry that a catalog lacks, leaves untranslated or
# marks fuzzy.
if(WIN32)
  return()
endif()
file(GLOB recorder_po_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/po/*.po)

find_program(MSGFMT_EXECUTABLE msgfmt REQUIRED)
set(recorder_catalogs)
foreach(po ${recorder_po_files})
  get_filename_component(language ${po} NAME_WLE)
  set(folder ${CMAKE_BINARY_DIR}/locale/${language}/LC_MESSAGES)
  add_custom_command(
    OUTPUT ${folder}/recorder.mo
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${MSGFMT_EXECUTABLE} --check -o ${folder}/recorder.mo ${po}
    DEPENDS ${po}
    COMMENT "Compiling the ${language} translation catalog"
    VERBATIM)
  list(APPEND recorder_catalogs ${folder}/recorder.mo)
  install(FILES ${folder}/recorder.mo DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
endforeach()

# The desktop entry: the template's texts are source texts, each catalog adds its language's
# (Name[en]=..., Comment[zh_CN]=...). msgfmt reads the languages from po/LINGUAS.
set(desktop_template ${CMAKE_SOURCE_DIR}/resources/desktop/recorder.desktop.in)
set(desktop_entry ${CMAKE_BINARY_DIR}/desktop/recorder.desktop)
add_custom_command(
  OUTPUT ${desktop_entry}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/desktop
  COMMAND ${MSGFMT_EXECUTABLE} --desktop --template=${desktop_template} -d ${CMAKE_SOURCE_DIR}/po
          -o ${desktop_entry}
  DEPENDS ${desktop_template} ${recorder_po_files} ${CMAKE_SOURCE_DIR}/po/LINGUAS
  COMMENT "Making the desktop entry with its translations"
  VERBATIM)
add_custom_target(translations ALL DEPENDS ${recorder_catalogs} ${desktop_entry})
install(FILES ${desktop_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

add_custom_target(pot
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
          -DOUTPUT=${CMAKE_BINARY_DIR}/po/recorder.pot -P ${CMAKE_SOURCE_DIR}/cmake/MakePot.cmake
  COMMENT "Extracting the texts to translate into po/recorder.pot"
  VERBATIM)

if(BUILD_TESTS)
  add_test(NAME Translations.CatalogsAreComplete
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}
                   -DWORK=${CMAKE_BINARY_DIR}/po-check
                   -P ${CMAKE_SOURCE_DIR}/cmake/CheckCatalogs.cmake)
endif()
