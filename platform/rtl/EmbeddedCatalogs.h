// The program's own message catalogs, compiled into it: the .mo bytes of each po/<language>.po,
// made at build time (cmake/EmbedCatalogs.cmake writes the definition).
#pragma once

#include <cstddef>
#include <span>

struct TEmbeddedCatalog {
  const char* Language;  // the catalog's name in po/: "en", "zh_CN"
  const unsigned char* Bytes;
  size_t Size;
};

std::span<const TEmbeddedCatalog> EmbeddedCatalogs();
