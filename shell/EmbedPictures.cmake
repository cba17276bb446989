# Writes OUTPUT: the text form INPUT with every "@picture(name.png)" replaced by the binary
# picture data of PICTURES/name.png, as a stored PNG picture ("TPngGraphic" and the file's bytes).
file(READ ${INPUT} text)
string(REGEX MATCHALL "@picture\\([^)]+\\)" uses "${text}")
list(REMOVE_DUPLICATES uses)
foreach(use IN LISTS uses)
  string(REGEX REPLACE "@picture\\(([^)]+)\\)" "\\1" name "${use}")
  if(NOT EXISTS ${PICTURES}/${name})
    message(FATAL_ERROR "${INPUT}: no picture ${PICTURES}/${name}")
  endif()
  file(READ ${PICTURES}/${name} hex HEX)
  # Length-prefixed class name, then the PNG file.
  set(hex "0b54506e6747726170686963${hex}")
  string(REPLACE "${use}" "{${hex}}" text "${text}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
