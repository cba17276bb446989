# The Windows program's archive: recorder.exe, its read-me and the encoder library with its
# licence and the note of its source, in a folder of their own, packed into
# recorder-<arch>.zip in the build folder (target recorder_zip).

# The encoder library, lame_enc.dll, built from the source of the distribution's lame package
# by scripts/build-lame-dll into RECORDER_LAME_DIR/<arch>, once: the script leaves a finished
# result alone, and the source it fetched serves every architecture (target lame_enc_dll).
# The tests' build puts the same library beside its programs.
set(RECORDER_LAME_DIR ${PROJECT_SOURCE_DIR}/build/lame
    CACHE PATH "Where scripts/build-lame-dll keeps the source and builds of lame_enc.dll")
set(RECORDER_LAME_DLL_DIR ${RECORDER_LAME_DIR}/${CMAKE_SYSTEM_PROCESSOR}
    CACHE INTERNAL "The folder of lame_enc.dll, COPYING and SOURCE.txt for this architecture")
set(recorder_lame_files ${RECORDER_LAME_DLL_DIR}/lame_enc.dll ${RECORDER_LAME_DLL_DIR}/COPYING
                        ${RECORDER_LAME_DLL_DIR}/SOURCE.txt)
add_custom_command(
  OUTPUT ${recorder_lame_files}
  COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/build-lame-dll ${CMAKE_SYSTEM_PROCESSOR}
          ${RECORDER_LAME_DIR}
  COMMENT "Building lame_enc.dll for ${CMAKE_SYSTEM_PROCESSOR}"
  VERBATIM)
add_custom_target(lame_enc_dll DEPENDS ${recorder_lame_files})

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
  COMMAND ${CMAKE_COMMAND} -E copy ${RECORDER_LAME_DLL_DIR}/lame_enc.dll
          ${recorder_package_stage}/
  COMMAND ${CMAKE_COMMAND} -E copy ${RECORDER_LAME_DLL_DIR}/COPYING
          ${recorder_package_stage}/LAME-COPYING.txt
  COMMAND ${CMAKE_COMMAND} -E copy ${RECORDER_LAME_DLL_DIR}/SOURCE.txt
          ${recorder_package_stage}/LAME-SOURCE.txt
  COMMAND ${CMAKE_COMMAND} -E rm -f ${recorder_package_zip}
  COMMAND ${CMAKE_COMMAND} -E chdir ${CMAKE_BINARY_DIR}/package
          ${CMAKE_COMMAND} -E tar cf ${recorder_package_zip} --format=zip ${recorder_package_name}
  DEPENDS recorder ${CMAKE_SOURCE_DIR}/resources/windows/README-Windows.txt ${recorder_lame_files}
  COMMENT "Packing ${recorder_package_name}.zip"
  VERBATIM)
add_custom_target(recorder_zip DEPENDS ${recorder_package_zip})
add_dependencies(recorder_zip lame_enc_dll)
