/*
 * Converts text between UTF-8 and UTF-16 in two passes each: the first asks for the output's
 * length, the second fills a string of that length. Empty input, input longer than INT_MAX, or a
 * failed conversion give an empty string.
 */
#include "platform/rtl/WideText.h"

#include <climits>

#include "platform/rtl/WinApi.h"

std::wstring WideText(const std::string& Utf8) {
  if (Utf8.empty() || Utf8.size() > INT_MAX) return {};
  const int length = static_cast<int>(Utf8.size());
  // With flag 0, bytes that are not UTF-8 become replacement characters rather than a failure.
  const int n = MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), length, nullptr, 0);
  std::wstring out(n > 0 ? static_cast<size_t>(n) : 0, L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), length, out.data(), n);
  return out;
}

std::string Utf8Text(const std::wstring& Wide) {
  if (Wide.empty() || Wide.size() > INT_MAX) return {};
  const int length = static_cast<int>(Wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, Wide.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, Wide.data(), length, out.data(), n, nullptr, nullptr);
  return out;
}

std::string Utf8Text(const wchar_t* Wide) {
  return Wide != nullptr ? Utf8Text(std::wstring(Wide)) : std::string();
}
