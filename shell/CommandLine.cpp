/*
 * Parses and runs the window-less modes: help, version, a listing of the sound inputs, and a
 * recording straight into an MP3 file. CommandLineMain turns argv into a TCommandLine through
 * ParseCommandLine, maps any ECommandLineError to status 2, and hands the line to RunCommandLine.
 * A recording loads the window's settings, checks a named input, builds a TAudioIn feeding a
 * TMP3Out under a local owner, and drives them through a TRecordingSession. The main thread then
 * waits on that session until the time limit, a stop signal or an error. Names and descriptions
 * from the sound server pass through PrintableText before they are printed.
 */
#include "shell/CommandLine.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "audio/ACS_Audio.h"
#include "platform/rtl/Signals.h"
#include "platform/rtl/Synchronize.h"
#include "platform/rtl/Translate.h"
#include "platform/sound/SoundInputs.h"
#include "shell/RecorderSettings.h"
#include "shell/RecordingFile.h"
#include "shell/RecordingSession.h"

// SetTags copies each of these fields onto the output of every command-line recording.
const TRecordingTags RecordingTags = {
    "Recording", "Quorvin", "Quorvin专业MP3录制软件",
    "2026",      "1",       "Recorded with Quorvin专业MP3录制软件"};

namespace {

// The length of the valid UTF-8 sequence at Text[I] (1 to 4), or 0 when none starts there:
// no overlong forms, surrogates or code points above U+10FFFF.
size_t Utf8SequenceAt(const std::string& Text, size_t I, uint32_t& CodePoint) {
  const auto byte = [&](size_t K) { return static_cast<unsigned char>(Text[K]); };
  const unsigned char lead = byte(I);
  size_t length;
  uint32_t min;
  // ASCII is one byte and its own code point; the other branches keep the lead byte's payload bits
  // and the sequence length it announces.
  if (lead < 0x80) {
    CodePoint = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, min = 0x80, CodePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, min = 0x800, CodePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    // Leads above 0xF4 could only encode code points past U+10FFFF, so they are refused here.
    length = 4, min = 0x10000, CodePoint = lead & 0x07;
  } else {
    return 0;
  }
  // A sequence cut short by the end of the text is invalid, not read past the end.
  if (I + length > Text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    // Each continuation byte must have the form 10xxxxxx; its low six bits are shifted in. For
    // example, E4 B8 AD gives 0x4 -> 0x138 -> 0x4E2D, with length 3.
    if ((byte(I + k) & 0xC0) != 0x80) return 0;
    CodePoint = (CodePoint << 6) | (byte(I + k) & 0x3F);
  }
  // The minimum test catches overlong forms: E0 80 80 decodes to 0, below 0x800, and is refused.
  if (CodePoint < min || CodePoint > 0x10FFFF || (CodePoint >= 0xD800 && CodePoint <= 0xDFFF))
    return 0;
  return length;
}

// Writes each byte in the range as a backslash, an x and two lowercase hex digits, high nibble
// first; for example, 0xC3 becomes \xc3.
void AppendHexBytes(std::string& Out, const std::string& Text, size_t I, size_t Length) {
  static const char digits[] = "0123456789abcdef";
  for (size_t k = I; k < I + Length; ++k) {
    const auto b = static_cast<unsigned char>(Text[k]);
    Out += "\\x";
    Out += digits[b >> 4];
    Out += digits[b & 0x0F];
  }
}

}  // namespace

std::string PrintableText(const std::string& Text) {
  std::string out;
  for (size_t i = 0; i < Text.size();) {
    uint32_t code = 0;
    const size_t length = Utf8SequenceAt(Text, i, code);
    // Only the single bad byte is escaped, and the scan resumes at the next byte, so a valid
    // sequence right after it is still kept whole.
    if (length == 0) {  // a byte of no valid sequence
      AppendHexBytes(out, Text, i, 1);
      ++i;
      continue;
    }
    if (code == '\t') {
      out += "\\t";
    } else if (code == '\n') {
      out += "\\n";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
      AppendHexBytes(out, Text, i, length);
    } else {
      // Printable code points are copied as their original bytes, unchanged.
      out.append(Text, i, length);
    }
    i += length;
  }
  return out;
}

namespace {

constexpr int32_t SampleRate = 44100, Channels = 2, BitsPerSample = 16;

// N_ only marks the text for translation; RunCommandLine translates it with Tr when it prints the
// help.
const char* const Usage =
    N_("Usage: recorder [--record FILE.mp3 [--seconds N] [--bitrate KBPS] [--input NAME]]\n"
       "       recorder --list-inputs\n"
       "\n"
       "Without arguments the recorder opens its window.\n"
       "\n"
       "  --record FILE.mp3  record a sound input into FILE.mp3 without a window\n"
       "                     (16-bit 44.1 kHz stereo), until N seconds are recorded or\n"
       "                     Ctrl-C or SIGTERM arrives; the file is then finished and the\n"
       "                     program exits with status 0\n"
       "  --seconds N        stop after N seconds of sound (1 to 2147483647)\n"
       "  --bitrate KBPS     constant bit rate in kbit/s: 32, 40, 48, 56, 64, 80, 96, 112,\n"
       "                     128, 160, 192, 224, 256 or 320 (default: the window's choice,\n"
       "                     else 128)\n"
       "  --input NAME       the sound input to record (default: the window's choice, else\n"
       "                     the system's default input)\n"
       "  --list-inputs      list the sound inputs, a name and a description a line\n"
       "  --help             show this help and exit\n"
       "  --version          show the version and exit\n"
       "\n"
       "Exit status: 0 when the file was finished, 1 when recording failed, 2 for a bad\n"
       "command line.\n");

// from_chars accepts a leading minus but no plus sign or spaces. A value outside int32 range sets
// an error, and trailing text such as "12x" leaves `at` short of `end`; each of these cases gives
// nullopt.
std::optional<int32_t> ParseInteger(const std::string& Text) {
  int32_t value = 0;
  const char* end = Text.data() + Text.size();
  const auto [at, error] = std::from_chars(Text.data(), end, value);
  if (Text.empty() || error != std::errc() || at != end) return std::nullopt;
  return value;
}

// The recording is a 44.1 kHz stream: only the rates that keep its sample rate are taken. The
// usage text and the refusal name the same rates (test_command_line holds them to the table).
static_assert(SampleRate == 44100);
// A number that RecordingBitRateOf does not map to a rate falls through to the same error as text
// that is not a number.
TMP3BitRate ParseBitRate(const std::string& Text) {
  if (const std::optional<int32_t> kbps = ParseInteger(Text))
    if (const std::optional<TMP3BitRate> rate = RecordingBitRateOf(*kbps)) return *rate;
  throw ECommandLineError(Format(Tr("--bitrate must be one of 32, 40, 48, 56, 64, 80, 96, 112, "
                                    "128, 160, 192, 224, 256 or 320, not \"%s\""),
                                 Text.c_str()));
}

// Zero, negative values, and text that is not an int32 all get the same message, which names the
// allowed range.
int32_t ParseSeconds(const std::string& Text) {
  const std::optional<int32_t> seconds = ParseInteger(Text);
  if (!seconds || *seconds < 1 || *seconds > MaxRecordSeconds)
    throw ECommandLineError(Format(Tr("--seconds must be a whole number from 1 to %d, not \"%s\""),
                                   static_cast<int>(MaxRecordSeconds), Text.c_str()));
  return *seconds;
}

void SetTags(TMP3Out& Out) {
  Out.SetId3TagTitle(RecordingTags.Title);
  Out.SetId3TagArtist(RecordingTags.Artist);
  Out.SetId3TagAlbum(RecordingTags.Album);
  Out.SetId3TagYear(RecordingTags.Year);
  Out.SetId3TagTrack(RecordingTags.Track);
  Out.SetId3TagComment(RecordingTags.Comment);
}

// Writes every error to Err; true when there was one.
bool ReportErrors(const std::vector<std::string>& Errors, std::ostream& Err) {
  // Each message gets the program prefix and a line of its own.
  for (const std::string& m : Errors) Err << "recorder: " << m << "\n";
  return !Errors.empty();
}

// One line per input: its name, a tab, what it is; neither with a control character of the
// server's.
void ListInputs(const std::vector<TSoundInput>& Inputs, std::ostream& Out) {
  for (const TSoundInput& input : Inputs) {
    std::string what = input.Description;
    // The default input is checked before Monitor, so its label wins even when the server also
    // marks it as a monitor.
    if (input.Name == DefaultInputName)
      what = what.empty() ? Tr("the default input")
                          : Format(Tr("the default input: %s"), what.c_str());
    else if (input.Monitor)
      what = Format(Tr("what the computer plays: %s"), what.c_str());
    // The tab between the two parts is literal. Escaping makes a tab inside a name show as \t, so
    // it cannot be mistaken for the separator.
    Out << PrintableText(input.Name) << "\t" << PrintableText(what) << "\n";
  }
}

// The match is exact and case-sensitive against the server's names.
bool Listed(const std::vector<TSoundInput>& Inputs, const std::string& Name) {
  return std::any_of(Inputs.begin(), Inputs.end(),
                     [&](const TSoundInput& Input) { return Input.Name == Name; });
}

// An input named on the line must be there: false, with the inputs there are, when it is not.
bool NamedInputIsThere(const std::string& Name, std::ostream& Err) {
  // The default name is accepted without asking the server for its inputs.
  if (Name == DefaultInputName) return true;
  const std::vector<TSoundInput> inputs = ListSoundInputs(true);
  if (Listed(inputs, Name)) return true;
  Err << "recorder: " << Format(Tr("there is no sound input \"%s\"; the inputs are:"), Name.c_str())
      << "\n";
  ListInputs(inputs, Err);
  return false;
}

// Returns 2 before any audio is set up when the named input is missing, and 1 when the start or
// the recording fails. A finish that times out ends the process at once.
int Record(const TCommandLine& Line, std::ostream& Err, const std::string& SettingsFile) {
  const TRecorderSettings settings = LoadRecorderSettings(SettingsFile, Err);
  if (Line.Input && !NamedInputIsThere(*Line.Input, Err)) return 2;
  TStopSignals signals;
  InitializeACSAudio();
  // The owner releases the components; the output goes first (last created), before its input.
  // The session goes before them: its handlers keep what they write into alive by themselves.
  TComponent owner(nullptr);
  // Held in an optional because it is built inside the try, after the components exist, but used
  // after the try.
  std::optional<TRecordingSession> session;
  try {
    auto* in = new TAudioIn(&owner);
    in->SetInBitsPerSample(BitsPerSample);
    in->SetInChannels(Channels);
    in->SetInSampleRate(SampleRate);
    // Line.Seconds is -1 unless --seconds was given, which means recording goes on until a signal
    // arrives.
    in->SetRecTime(Line.Seconds);
    auto* out = new TMP3Out(&owner);
    out->SetInput(in);
    SetTags(*out);
    session.emplace(*out, *in);
    // The session opens the sound input before the file is created: a start that cannot open
    // the input leaves a file of that name as it was.
    session->Start({Line.Input.value_or(settings.Input), Line.BitRate.value_or(settings.BitRate),
                    Line.FileName, true});
  } catch (const std::exception& e) {
    Err << "recorder: " << e.what() << "\n";
    return 1;
  }
  // The warning only applies when the input came from the settings, because an input named on the
  // line was already checked above.
  if (session->InputFellBack() && !Line.Input)
    Err << "recorder: "
        << Format(Tr("the input \"%s\" chosen in the window is not there now; recording the "
                     "default input"),
                  settings.Input.c_str())
        << "\n";
  // A signal's call (TStopSignals), the run's end and an error wake the main thread.
  if (!session->WaitUntilFinished(RecordingFinishTimeout,
                                  [&signals] { return signals.Requested(); })) {
    // Errors that the run collected are printed before the timeout message, so the reason it
    // stalled is not lost.
    ReportErrors(session->TakeErrors(), Err);
    Err << "recorder: "
        << Format(Tr("the recording in \"%s\" could not be finished in time"),
                  Line.FileName.c_str())
        << "\n";
    std::_Exit(1);  // the worker still holds the run: releasing it would wait for it
  }
  // Any collected error turns an otherwise finished recording into status 1.
  return ReportErrors(session->TakeErrors(), Err) ? 1 : 0;
}

}  // namespace

// Equal to the largest value ParseInteger can return.
const int32_t MaxRecordSeconds = std::numeric_limits<int32_t>::max();

// Each bool records whether its option was seen. takeValue and noValue use them to reject repeats,
// and the checks after the loop use them to reject combinations.
TCommandLine ParseCommandLine(int argc, const char* const* argv) {
  TCommandLine line;
  bool help = false, version = false, record = false, seconds = false, bitRate = false,
       input = false, list = false;
  for (int i = 1; i < argc; ++i) {
    // "--name value" or "--name=value".
    std::string arg = argv[i];
    std::optional<std::string> value;
    // Only arguments starting with "--" are split, at their first '='. So --record=a=b.mp3 names
    // the file "a=b.mp3", while -h=x stays whole and is reported as unknown.
    if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      // The argument is cut back to the bare option name, so the comparisons below and the error
      // messages use only the name.
      arg.resize(eq);
    }
    const auto takeValue = [&](bool& Seen) -> std::string {
      // A repeat is refused even when it carries the same value.
      if (Seen) throw ECommandLineError(Format(Tr("%s is given twice"), arg.c_str()));
      Seen = true;
      if (value) return *value;
      // The next argument is taken as it is, even when it looks like an option. For example,
      // "--record --seconds" names the file "--seconds".
      if (i + 1 >= argc) throw ECommandLineError(Format(Tr("%s needs a value"), arg.c_str()));
      // ++i consumes the value, so the loop does not read it again as an option.
      return argv[++i];
    };
    const auto noValue = [&](bool& Seen) {
      // Any =value is refused here, including an empty one: --help= sets value to "".
      if (value) throw ECommandLineError(Format(Tr("%s takes no value"), arg.c_str()));
      Seen = true;
    };
    if (arg == "--help" || arg == "-h") {
      noValue(help);
    } else if (arg == "--version") {
      noValue(version);
    } else if (arg == "--record") {
      line.FileName = takeValue(record);
      // An empty name can come from --record= or from an empty argument.
      if (line.FileName.empty()) throw ECommandLineError(Tr("--record needs a file name"));
    } else if (arg == "--seconds") {
      line.Seconds = ParseSeconds(takeValue(seconds));
    } else if (arg == "--bitrate") {
      line.BitRate = ParseBitRate(takeValue(bitRate));
    } else if (arg == "--input") {
      line.Input = takeValue(input);
      if (line.Input->empty()) throw ECommandLineError(Tr("--input needs a name"));
    } else if (arg == "--list-inputs") {
      noValue(list);
    } else {
      // Prints argv[i] rather than arg, so the message shows the whole argument, including any
      // =value.
      throw ECommandLineError(Format(Tr("unknown argument \"%s\""), argv[i]));
    }
  }
  // Help and version take precedence over every combination check below and discard the other
  // options; help wins when both are given. Unknown or repeated options have already thrown in the
  // loop.
  if (help || version) {
    line = TCommandLine();
    line.Action = help ? TCommandLine::clHelp : TCommandLine::clVersion;
    return line;
  }
  if (list) {
    // Listing takes no recording options at all.
    if (record || seconds || bitRate || input)
      throw ECommandLineError(Tr("--list-inputs goes alone"));
    line.Action = TCommandLine::clListInputs;
  } else if (record) {
    line.Action = TCommandLine::clRecord;
  } else if (seconds || bitRate || input) {
    // These options only make sense for a recording, so they are refused without --record.
    throw ECommandLineError(Tr("--seconds, --bitrate and --input go with --record"));
  }
  // With no arguments, every flag stays false and Action keeps its default, clWindow.
  return line;
}

int RunCommandLine(const TCommandLine& Line, std::ostream& Out, std::ostream& Err,
                   const std::string& SettingsFile) {
  switch (Line.Action) {
    case TCommandLine::clHelp:
      Out << Tr(Usage);
      return 0;
    case TCommandLine::clVersion:
      Out << "recorder " << RecorderVersion << "\n";
      return 0;
    case TCommandLine::clRecord:
      return Record(Line, Err, SettingsFile);
    case TCommandLine::clListInputs:
      ListInputs(ListSoundInputs(true), Out);
      return 0;
    // This runner has no window, so clWindow falls through to status 2.
    case TCommandLine::clWindow:
      break;
  }
  return 2;
}

int CommandLineMain(int argc, const char* const* argv) {
  TCommandLine line;
  try {
    line = ParseCommandLine(argc, argv);
  } catch (const ECommandLineError& e) {
    // A parse error prints its reason and a hint to standard error, and nothing runs.
    std::cerr << "recorder: " << e.what() << "\n"
              << Tr("Try \"recorder --help\" for more information.") << "\n";
    return 2;
  }
  const int status = RunCommandLine(line, std::cout, std::cerr, RecorderSettingsFile());
  // Makes sure everything printed has reached standard output by the time the status is handed
  // back.
  std::cout.flush();
  return status;
}
