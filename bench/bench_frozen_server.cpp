// How soon the window answers the pointer while a record click waits for a sound server that has
// stopped answering (SIGSTOP), against the same window with the server answering, in the same run:
// the pointer is moved onto the listen button and the time until its hover shows is taken, then
// off it until it rests again. With the server frozen, each round clicks record first and measures
// while the start waits for the server (three seconds), then dismisses the box that says why the
// start failed. The goal is that a frozen server leaves the window repainting within 100 ms.
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/RecorderProcess.h"
#include "tests/support/SoundTestEnv.h"
#include "tests/support/XDisplay.h"

namespace {

const TAlsaHome AlsaHome(PulseAsoundrc);

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr int WindowWidth = 380, WindowHeight = 170;
constexpr int ListenX = 152, ListenY = 84, RecordX = 56, RecordY = 84, ExitX = 345, ExitY = 17;
constexpr int AnsweringSamples = 10;
constexpr int FrozenRounds = 5;
constexpr double GoalMs = 100;

double Ms(TClock::duration D) {
  return std::chrono::duration<double, std::milli>(D).count();
}

double Median(std::vector<double> V) {
  std::sort(V.begin(), V.end());
  return V.empty() ? -1 : V[V.size() / 2];
}

class TWindow {
 public:
  TWindow(TXDisplay& X, unsigned long Window) : FX(X), FWindow(Window) {}

  // The pixels around the listen button, 60 by 40.
  std::vector<uint32_t> ListenArea() {
    const std::vector<uint32_t> all = FX.Read(FWindow, WindowWidth, WindowHeight);
    std::vector<uint32_t> area;
    if (all.empty()) return area;
    for (int y = ListenY - 20; y < ListenY + 20; ++y)
      for (int x = ListenX - 30; x < ListenX + 30; ++x)
        area.push_back(all[static_cast<size_t>(y * WindowWidth + x)]);
    return area;
  }

  void Rest() { FX.MovePointerOnScreen(FX.ScreenWidth() - 1, FX.ScreenHeight() - 1); }

  // Moves the pointer onto the listen button, or off it, and returns the milliseconds until the
  // area shows Expected (or differs from Rest when Expected is empty); -1 after Bound.
  double Answer(bool Onto, const std::vector<uint32_t>& Expected, const std::vector<uint32_t>& At,
                TClock::duration Bound = 2s) {
    const auto start = TClock::now();
    if (Onto)
      FX.MovePointer(FWindow, ListenX, ListenY);
    else
      Rest();
    while (TClock::now() - start < Bound) {
      const std::vector<uint32_t> now = ListenArea();
      if (!now.empty() && (Expected.empty() ? now != At : now == Expected))
        return Ms(TClock::now() - start);
    }
    return -1;
  }

  void Click(int X, int Y) {
    FX.MovePointer(FWindow, X, Y);
    FX.ClickLeft();
  }

  // Waits for the box over the window and answers it with its default button.
  bool DismissBox(TClock::duration Bound) {
    const auto start = TClock::now();
    unsigned long box = 0;
    while (TClock::now() - start < Bound && (box = FX.FindTransient(FWindow)) == 0) {
    }
    if (box == 0) return false;
    FX.MovePointer(box, 20, 20);
    RunProgram({"xdotool", "windowfocus", "--sync", std::to_string(box)});
    FX.PressKey("Return");
    while (TClock::now() - start < Bound && FX.FindTransient(FWindow) != 0) {
    }
    return FX.FindTransient(FWindow) == 0;
  }

 private:
  TXDisplay& FX;
  unsigned long FWindow;
};

void Print(const char* What, const std::vector<double>& Samples, int Missed) {
  std::printf("  %s: median %.1f ms, max %.1f ms of %zu (%d not shown within 2 s)\n", What,
              Median(Samples),
              Samples.empty() ? -1 : *std::max_element(Samples.begin(), Samples.end()),
              Samples.size(), Missed);
}

}  // namespace

int main() {
  TXDisplay X;
  if (std::getenv("DISPLAY") == nullptr || !X.Ok()) {
    std::printf("bench_frozen_server: no display; run under scripts/with-test-services\n");
    return 1;
  }
  const std::string folder = MakeTempDir("recorder-bench-frozen");
  TPulseServer server;
  TRecorderProcess run(RECORDER_PATH, folder);
  unsigned long window = 0;
  const auto started = TClock::now();
  while (TClock::now() - started < 30s && (window = X.FindProcessWindow(run.Pid())) == 0) {
  }
  if (window == 0) {
    std::printf("bench_frozen_server: the window did not show\n");
    return 1;
  }
  TWindow w(X, window);
  w.Rest();
  std::vector<uint32_t> rest;
  // Painted and settled: the area reads the same twice.
  while (TClock::now() - started < 30s) {
    rest = w.ListenArea();
    if (!rest.empty() && rest == w.ListenArea()) break;
  }
  const double first = w.Answer(true, {}, rest, 10s);
  const std::vector<uint32_t> hover = w.ListenArea();
  w.Answer(false, rest, rest, 10s);
  if (first < 0 || hover == rest) {
    std::printf("bench_frozen_server: the listen button shows no hover\n");
    return 1;
  }

  std::vector<double> answering, frozen;
  int answeringMissed = 0, frozenMissed = 0;
  for (int i = 0; i < AnsweringSamples; ++i)
    for (bool onto : {true, false}) {
      const double ms = w.Answer(onto, onto ? hover : rest, rest);
      if (ms < 0)
        ++answeringMissed;
      else
        answering.push_back(ms);
    }

  server.Freeze();
  int boxes = 0;
  for (int round = 0; round < FrozenRounds; ++round) {
    w.Click(RecordX, RecordY);
    w.Rest();
    // The start waits three seconds for the server; two moves take well under that.
    for (bool onto : {true, false}) {
      const double ms = w.Answer(onto, onto ? hover : rest, rest, 1s);
      if (ms < 0)
        ++frozenMissed;
      else
        frozen.push_back(ms);
    }
    boxes += w.DismissBox(20s);
    w.Rest();
    w.Answer(false, rest, rest, 5s);
  }
  server.Thaw();

  std::printf("the window's answer to the pointer (listen button hover on and off):\n");
  Print("server answering", answering, answeringMissed);
  Print("record click waiting for a frozen server", frozen, frozenMissed);
  std::printf("  frozen / answering (medians): %.2f; goal: frozen at most %.0f ms (%s)\n",
              Median(frozen) / Median(answering), GoalMs,
              frozenMissed == 0 && !frozen.empty() &&
                      *std::max_element(frozen.begin(), frozen.end()) <= GoalMs
                  ? "met"
                  : "not met");
  std::printf("  failed starts said in a box: %d of %d\n", boxes, FrozenRounds);

  w.Click(ExitX, ExitY);
  run.WaitForExit(20s);
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  return 0;
}
