// Why a sound device or input could not be opened, worded once for both systems:
//   Cannot open the sound <direction> <subject>: <reason>
// with the direction "input" or "output", the subject the device by number ("device 2", with its
// name when it has one: "device 2 ("USB Audio")") or an input by name ("\"<name>\""), and the
// reason as the system or the check that refused the open gives it.
#pragma once

#include <string>

std::string OpenFailureText(const char* Direction, const std::string& Subject,
                            const std::string& Reason);

std::string DeviceSubject(unsigned DeviceID);
std::string DeviceSubject(unsigned DeviceID, const std::string& Name);
std::string SourceSubject(const std::string& Source);

// The reasons both systems give.
// A result that the system puts in no words.
std::string ErrorNumberReason(unsigned Result);
constexpr const char* NoSuchDeviceReason = "there is no such device";
constexpr const char* NoSuchSourceReason = "there is no such sound input";
