# The translation catalogs: each po/<language>.po is compiled by msgfmt into
# <build>/locale/<language>/LC_MESSAGES/recorder.mo (the layout gettext looks up, so a program run
# from the build tree can be pointed at <build>/locale) and installed under share/locale. Without
# po files there is nothing to do and msgfmt is not needed.
file(GLOB recorder_po_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/po/*.po)
if(NOT recorder_po_files)
  return()
endif()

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
add_custom_target(translations ALL DEPENDS ${recorder_catalogs})
