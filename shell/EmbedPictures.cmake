# Writes OUTPUT: the text form INPUT with the skin pictures of the folder PICTURES put in, as
# binary values:
#   @picture(name.png)  a stored PNG picture: the class name "TPngGraphic", then the file's bytes
#   @file(name.png)     the file's bytes alone (an image list's strip)
file(READ ${INPUT} text)
string(REGEX MATCHALL "@(picture|file)\\([^)]+\\)" uses "${text}")
list(REMOVE_DUPLICATES uses)
foreach(use IN LISTS uses)
  string(REGEX REPLACE "@(picture|file)\\(([^)]+)\\)" "\\2" name "${use}")
  if(NOT EXISTS ${PICTURES}/${name})
    message(FATAL_ERROR "${INPUT}: no picture ${PICTURES}/${name}")
  endif()
  file(READ ${PICTURES}/${name} hex HEX)
  if(use MATCHES "^@picture")
    set(hex "0b54506e6747726170686963${hex}")  # length-prefixed "TPngGraphic"
  endif()
  string(REPLACE "${use}" "{${hex}}" text "${text}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
