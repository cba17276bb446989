#include "shell/RecordingFile.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/rtl/FileStream.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/SysUtils.h"
#include "platform/rtl/Translate.h"

const char* const TempFileBaseName = "TempMP3.MP3";

std::string RecordingReadoutText(int64_t Seconds, int64_t Bytes, uint32_t Overruns) {
  char length[64], text[128];
  const long long hours = Seconds / 3600, minutes = Seconds / 60 % 60, seconds = Seconds % 60;
  if (hours > 0)
    std::snprintf(length, sizeof length, "%lld:%02lld:%02lld", hours, minutes, seconds);
  else
    std::snprintf(length, sizeof length, "%02lld:%02lld", minutes, seconds);
  const long long kb = Bytes / 1024;
  if (kb < 1024)
    std::snprintf(text, sizeof text, "%s  %lld KB", length, kb);
  else
    std::snprintf(text, sizeof text, "%s  %lld.%lld MB", length, kb / 1024, kb % 1024 * 10 / 1024);
  if (Overruns == 0) return text;
  return std::string(text) + "  " + Format(TrN("%u overrun", "%u overruns", Overruns), Overruns);
}

int64_t RecordingRoomBytes(const std::string& File) {
  return RoomForFile(File);
}

int64_t RecordingRoomMinutes(int64_t RoomBytes, int32_t KbitPerSecond) {
  const int64_t bytesPerMinute = int64_t{KbitPerSecond} * 1000 / 8 * 60;
  return bytesPerMinute > 0 ? RoomBytes / bytesPerMinute : INT64_MAX;
}

namespace {

// What tells one recording from the next: the file's size and modification time.
std::string RecordingIdentity(const std::string& File) {
  const std::optional<TFileIdentity> id = FileIdentity(File);
  if (!id) return {};
  return std::to_string(id->Size) + " " + std::to_string(id->ModifiedSeconds) + "." +
         std::to_string(id->ModifiedNanoseconds) + "\n";
}

// The saved mark's text, or nothing when there is none (a mark is one short line).
std::string ReadMarker(const std::string& Marker) {
  try {
    TFileStream in(Marker, fmOpenRead);
    std::string text(256, '\0');
    text.resize(static_cast<size_t>(in.Read(text.data(), static_cast<int32_t>(text.size()))));
    return text;
  } catch (const Exception&) {
    return {};
  }
}

std::string SavedMarker(const std::string& File) {
  return File + ".saved";
}

}  // namespace

std::string RecordingLockFile(const std::string& File) {
  return File + ".lock";
}

void MarkRecordingSaved(const std::string& File) {
  const std::string identity = RecordingIdentity(File);
  if (identity.empty()) return;
  // Through the file stream, which follows no link planted in a shared folder. The mark is a
  // courtesy: without it the next start merely offers a saved recording once more.
  try {
    TFileStream marker(SavedMarker(File), fmCreate);
    marker.WriteBuffer(identity.data(), static_cast<int32_t>(identity.size()));
  } catch (const Exception&) {
  }
}

bool RecordingUnsaved(const std::string& File) {
  if (FileSizeOf(File) <= 0) return false;  // missing or empty
  return ReadMarker(SavedMarker(File)) != RecordingIdentity(File);
}

const char* const InstalledProgramFolder = RECORDER_INSTALLED_PROGRAM_FOLDER;

std::string RecordingFolder(const std::string& ExeFolder, const std::string& InstalledFolder) {
  // Root may write anywhere, so whether the folder takes the file does not tell an installed
  // program from one run where it was built; where it lives does.
  const bool installed = !InstalledFolder.empty() && SameFolder(ExeFolder, InstalledFolder);
  // A temporary file that exists but cannot be rewritten sends the recording elsewhere too.
  if (!installed && CanRewriteFile(ExeFolder + TempFileBaseName) && CanCreateFileIn(ExeFolder))
    return ExeFolder;
  const std::string folder = UserDataFolder();
  ForcePrivateDirectories(folder);
  return folder;
}
