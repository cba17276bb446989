#include "shell/About.h"

// The project version of the build (CMakeLists.txt).
const char* const RecorderVersion = RECORDER_VERSION;

std::string AboutText(const std::string& Title, const std::string& EncoderVersion) {
  return Title + "\n版本 " + RecorderVersion + "\n\nMP3 编码库: " +
         (EncoderVersion.empty() ? std::string("未找到") : "LAME " + EncoderVersion) +
         "\n编码库按 GNU 宽通用公共许可证 (LGPL) 发布，作为独立的动态库载入，可自行替换。";
}
