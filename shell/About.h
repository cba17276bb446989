// What the program says about itself.
#pragma once

#include <string>

extern const char* const RecorderVersion;

// The About box: the program's title and version, the encoder library's version (EncoderVersion;
// empty when the library was not found) and the licences.
std::string AboutText(const std::string& Title, const std::string& EncoderVersion);
