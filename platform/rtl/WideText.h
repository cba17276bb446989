// UTF-8 inside the program, UTF-16 at every Windows call: the two conversions.
#pragma once

#ifndef _WIN32
#error "WideText.h is for the Windows build only"
#endif

#include <string>

// UTF-8 to UTF-16. A malformed sequence becomes U+FFFD; an embedded NUL is kept.
std::wstring WideText(const std::string& Utf8);

// UTF-16 to UTF-8. An unpaired surrogate becomes U+FFFD.
std::string Utf8Text(const std::wstring& Wide);
std::string Utf8Text(const wchar_t* Wide);
