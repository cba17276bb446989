# Writes OUTPUT: a C++ source that defines EmbeddedCatalogs() (platform/rtl/EmbeddedCatalogs.h),
# the bytes of every catalog of PO_DIR compiled by msgfmt (in WORK) into the program.
#   cmake -DMSGFMT=<msgfmt> -DPO_DIR=<po folder> -DWORK=<scratch folder> -DOUTPUT=<.cpp> -P ...
cmake_minimum_required(VERSION 3.25)
file(GLOB catalogs ${PO_DIR}/*.po)
list(SORT catalogs)
if(NOT catalogs)
  message(FATAL_ERROR "no catalogs in ${PO_DIR}")
endif()
file(MAKE_DIRECTORY ${WORK})
set(arrays)
string(REPEAT "0x..," 16 line)  # sixteen bytes a line
set(entries)
foreach(po ${catalogs})
  get_filename_component(language ${po} NAME_WLE)
  string(MAKE_C_IDENTIFIER "${language}" id)
  execute_process(COMMAND ${MSGFMT} --check -o ${WORK}/${language}.mo ${po}
                  COMMAND_ERROR_IS_FATAL ANY)
  file(READ ${WORK}/${language}.mo hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(${line})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char Catalog_${id}[] = {\n${bytes}};\n")
  string(APPEND entries "    {\"${language}\", Catalog_${id}, sizeof Catalog_${id}},\n")
endforeach()
file(WRITE ${OUTPUT}
  "// Made by cmake/EmbedCatalogs.cmake from po/*.po.\n"
  "#include \"platform/rtl/EmbeddedCatalogs.h\"\n\n"
  "namespace {\n${arrays}\nconst TEmbeddedCatalog Catalogs[] = {\n${entries}};\n}  // namespace\n\n"
  "std::span<const TEmbeddedCatalog> EmbeddedCatalogs() {\n  return Catalogs;\n}\n")
