# The Windows program's archive: recorder.exe and its read-me in a folder of their own, packed
# into recorder-<arch>.zip in the build folder (target recorder_zip). The encoder library is the
# user's and is not in it.
set(recorder_package_name recorder-${CMAKE_SYSTEM_PROCESSOR})
set(recorder_package_stage ${CMAKE_BINARY_DIR}/package/${recorder_package_name})
set(recorder_package_zip ${CMAKE_BINARY_DIR}/${recorder_package_name}.zip)
add_custom_command(
  OUTPUT ${recorder_package_zip}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${recorder_package_stage}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${recorder_package_stage}
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:recorder> ${recorder_package_stage}/
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_SOURCE_DIR}/resources/windows/README-Windows.txt
          ${recorder_package_stage}/README.txt
  COMMAND ${CMAKE_COMMAND} -E rm -f ${recorder_package_zip}
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/package
          ${CMAKE_COMMAND} -E tar cf ${recorder_package_zip} --format=zip ${recorder_package_name}
  DEPENDS recorder ${CMAKE_SOURCE_DIR}/resources/windows/README-Windows.txt
  COMMENT "Packing ${recorder_package_name}.zip"
  VERBATIM)
add_custom_target(recorder_zip DEPENDS ${recorder_package_zip})
