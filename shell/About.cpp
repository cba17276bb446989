/*
 * Builds the About box text from the title, this build's version, and the MP3 encoder's version or
 * a not-found word, plus the licence note.
 */
#include "shell/About.h"

#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Translate.h"

// The project version of the build (CMakeLists.txt).
const char* const RecorderVersion = RECORDER_VERSION;

std::string AboutText(const std::string& Title, const std::string& EncoderVersion) {
  // An empty version means the library was not found, so only a non-empty one gets the LAME
  // prefix.
  const std::string encoder = EncoderVersion.empty() ? Tr("未找到") : "LAME " + EncoderVersion;
  return Format(Tr("%s\n版本 %s\n\nMP3 编码库: %s\n编码库按 GNU 宽通用公共许可证 (LGPL) "
                   "发布，作为独立的动态库载入，可自行替换。"),
                Title.c_str(), RecorderVersion, encoder.c_str());
}
