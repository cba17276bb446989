// What the encoding benchmarks share: their test sound, the direct-encoding reference they
// measure the recording chain against, running a chain to its end, and best-of-rounds timing.
//
// Threads: everything here is called on the main thread (SetMainThread first).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/ACS_Classes.h"
#include "audio/ACS_LAME.h"

// The test sound: BenchSeconds of BenchRate Hz 16-bit stereo.
constexpr int BenchRate = 44100;
constexpr int BenchSeconds = 60;

// The test sound as 16-bit little-endian interleaved frames, left first: two tones, a slow sweep
// and a little noise, so that the encoder has work in every band. The same bytes at every call.
std::vector<uint8_t> BenchPcm();

// The reference: encodes Pcm (BenchRate Hz, 16-bit stereo) into FileName as TMP3Out does, calling
// the encoder itself: two channels at BitRate, TMP3Out::BlockSize bytes a step, each step's
// output written to the file as it comes, empty tag texts before the flush. The encoder library
// must be loaded (a TMP3Out held by the caller keeps it). Raises std::runtime_error when the
// library is not loaded or the file cannot be created or written.
void EncodeDirect(const std::vector<uint8_t>& Pcm, const std::string& FileName,
                  TMP3BitRate BitRate);

// The files a benchmark encodes into: "<Name>_chain.mp3" and "<Name>_direct.mp3" in the temporary
// folder, removed when this goes.
class TBenchFiles {
 public:
  explicit TBenchFiles(const std::string& Name);
  TBenchFiles(const TBenchFiles&) = delete;
  TBenchFiles& operator=(const TBenchFiles&) = delete;
  ~TBenchFiles();
  const std::string Chain, Direct;
};

// Runs Output once and serves the main thread's synchronised calls until its OnDone has come.
// With Tick set, Tick is called between waits of at most 50 ms, as a main window's timer would
// be. Takes over Output's OnDone and OnThreadException; an error of the run is raised here as
// std::runtime_error.
void RunToEnd(TACSOutput& Output, const std::function<void()>& Tick = {});

// The best wall-clock and process CPU seconds seen for one piece of work. CPU time counts every
// thread of the process and is steadier than wall-clock time when other processes load the
// machine.
struct TTiming {
  double Wall = 1e9;
  double Cpu = 1e9;
};

// Runs each piece of work once a round, in turn, for Rounds rounds, so that a passing load hits
// them alike; returns the best timing of each, in the order given.
std::vector<TTiming> BestOfRounds(int Rounds, const std::vector<std::function<void()>>& Works);

// "60 s of 44100 Hz 16-bit stereo at 128 kbit/s, best of 7 rounds (wall / CPU)".
void PrintBenchHeading(TMP3BitRate BitRate, int Rounds);
// A timing line: Label padded to a column, milliseconds and, with RealTime, how many times faster
// than real time the test sound went through.
void PrintTiming(const char* Label, const TTiming& Time, bool RealTime = true);
// The throughput ratio A/B (B's time over A's), wall and CPU, with its goal.
void PrintRatio(const char* Label, const TTiming& A, const TTiming& B, double Goal);
