# The Debian package, recorder_<version>_<arch>.deb, made by CPack from the install rules (`make
# deb` configures the build for the prefix /usr and runs cpack). The libraries the program links
# are found by dpkg-shlibdeps; the MP3 encoder library is loaded at run time, where no tool sees
# it, so it is named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME recorder)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Quorvin)
set(CPACK_PACKAGE_CONTACT "Quorvin <recorder@quorvin.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "record the sound card input into MP3 files")
# The long description in lines of a terminal's width; CPack indents them as Debian wants.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "A small recorder with one window: it records the sound card input live"
  "into an MP3 file, shows the input level, lets you listen to the input and"
  "saves the recording through a save dialog. `recorder --record` records"
  "from the command line, without a display.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.quorvin.example/)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS libmp3lame0)
# Sound servers (PulseAudio, PipeWire) are reached through ALSA's pulse plugin.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS libasound2-plugins)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
include(CPack)
