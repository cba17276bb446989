// The file a recording goes to before it is saved: where it lives, how much room it has, whether
// it was saved, how its readout reads, and how long its finish may take. Shared by the window and
// the command line; none of it touches a window.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// The name of the temporary recording file.
extern const char* const TempFileBaseName;

// How long a stopped recording may take to be finished (the encoder flushed, the tag written, the
// file closed) before the program stops waiting for it: the window's save, the command line's
// exit.
constexpr auto RecordingFinishTimeout = std::chrono::seconds(10);

// Whether the recording in File was saved is remembered beside it ("<File>.saved" holds the
// size and modification time the file had when it was saved): a new recording, or a recording
// never saved, does not match.
void MarkRecordingSaved(const std::string& File);
// File holds a recording that was not saved since it was made.
bool RecordingUnsaved(const std::string& File);

// The lock beside the take file File ("<File>.lock") that the running window holds for as long
// as it runs, so that a second window of the user does not record into the same file: a later
// start finds the window by it where the desktop has no session bus to find it by. The command
// line records into a file of its own and never takes it.
std::string RecordingLockFile(const std::string& File);

// The readout of a recording: its length as mm:ss below an hour, h:mm:ss from an hour on (hours
// beyond 9 as they are), two spaces, its size in whole KB below 1 MB (1024 KB), else in MB with
// one decimal, rounded down; then, once the capture lost sound, the number of overruns. Both
// counts are 64-bit: a day's MP3 at 320 kbit/s is 3.5 GB.
std::string RecordingReadoutText(int64_t Seconds, int64_t Bytes, uint32_t Overruns = 0);

// Below this many minutes of room a start warns, and the readout shows the minutes left.
constexpr int64_t LowRoomMinutes = 10;

// The bytes File may still grow by: the free space of its folder's file system for an ordinary
// user, cut by this process's file size limit (RLIMIT_FSIZE) less what File holds already.
int64_t RecordingRoomBytes(const std::string& File);
// Whole minutes of a stream of KbitPerSecond in RoomBytes.
int64_t RecordingRoomMinutes(int64_t RoomBytes, int32_t KbitPerSecond);

// The folder an installed program runs from: the program folder of the install prefix the build
// was made for (CMAKE_INSTALL_PREFIX/bin), with a trailing '/'; empty where the build installs
// nothing (Windows).
extern const char* const InstalledProgramFolder;

// The folder that takes the temporary recording. An installed program (ExeFolder is
// InstalledFolder) never writes into its own folder, whoever runs it: its recording always goes
// to a folder of the program's own in the user's data folder ($XDG_DATA_HOME, else
// ~/.local/share), created when missing. Any other program (a build tree, an unpacked copy)
// records beside itself, in ExeFolder, when a file can be created there, else in that same data
// folder. With a trailing separator.
std::string RecordingFolder(const std::string& ExeFolder,
                            const std::string& InstalledFolder = InstalledProgramFolder);
