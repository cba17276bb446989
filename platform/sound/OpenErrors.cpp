// The texts of a failed open of a sound device or input.
#include "platform/sound/OpenErrors.h"

// Joins the parts in a fixed order, so ("input", "device 2", "error 5") gives "Cannot open the
// sound input device 2: error 5".
std::string OpenFailureText(const char* Direction, const std::string& Subject,
                            const std::string& Reason) {
  return "Cannot open the sound " + std::string(Direction) + " " + Subject + ": " + Reason;
}

std::string DeviceSubject(unsigned DeviceID) {
  return "device " + std::to_string(DeviceID);
}

// The name is quoted through SourceSubject: device 2 named USB Audio reads device 2 ("USB Audio").
std::string DeviceSubject(unsigned DeviceID, const std::string& Name) {
  return DeviceSubject(DeviceID) + " (" + SourceSubject(Name) + ")";
}

std::string SourceSubject(const std::string& Source) {
  return "\"" + Source + "\"";
}

std::string ErrorNumberReason(unsigned Result) {
  return "error " + std::to_string(Result);
}
