// Reading the command line of the window-less mode. Recording itself is tested end to end
// (tests/e2e/test_command_line_e2e.cpp).
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell/CommandLine.h"

namespace {

// The pointers in argv point into Args, so they are valid only while this function runs; the
// parsed result is what outlives it.
TCommandLine Parse(std::vector<std::string> Args) {
  // The program name goes first, as argv[0], so the given arguments start at index 1 as they would
  // from a shell.
  Args.insert(Args.begin(), "recorder");
  std::vector<const char*> argv;
  for (const auto& a : Args) argv.push_back(a.c_str());
  return ParseCommandLine(static_cast<int>(argv.size()), argv.data());
}

TEST(CommandLine, ReadsWhatToRecord) {
  // With no arguments beyond the program name, the program opens its window.
  EXPECT_EQ(Parse({}).Action, TCommandLine::clWindow);

  TCommandLine line = Parse({"--record", "a.mp3"});
  EXPECT_EQ(line.Action, TCommandLine::clRecord);
  EXPECT_EQ(line.FileName, "a.mp3");
  EXPECT_EQ(line.Seconds, -1) << "until a signal";
  EXPECT_EQ(line.BitRate, std::nullopt) << "the settings' bit rate";
  EXPECT_EQ(line.Input, std::nullopt) << "the settings' input";

  // This mixes the "--opt value" and "--opt=value" forms and gives --record after its companions,
  // so the order of options does not matter. In the = form, a space stays part of the file name.
  line = Parse({"--seconds", "3", "--bitrate=320", "--record=b c.mp3", "--input", "sink.monitor"});
  EXPECT_EQ(line.FileName, "b c.mp3");
  EXPECT_EQ(line.Seconds, 3);
  EXPECT_EQ(line.BitRate, br320);
  EXPECT_EQ(line.Input, "sink.monitor");
  EXPECT_EQ(Parse({"--list-inputs"}).Action, TCommandLine::clListInputs);

  // MaxRecordSeconds itself is accepted, so the upper bound is inclusive. RefusesWhatCannotBeUsed
  // checks that MaxRecordSeconds + 1 is refused.
  EXPECT_EQ(Parse({"--record", "a.mp3", "--seconds", std::to_string(MaxRecordSeconds)}).Seconds,
            MaxRecordSeconds);
  EXPECT_EQ(Parse({"--record", "a.mp3", "--bitrate", "32"}).BitRate, br32);
  // A file name may start with dashes when it follows --record.
  EXPECT_EQ(Parse({"--record", "--odd.mp3"}).FileName, "--odd.mp3");
  // Help and version win over everything else that is well formed.
  EXPECT_EQ(Parse({"--record", "a.mp3", "--help"}).Action, TCommandLine::clHelp);
  EXPECT_EQ(Parse({"-h"}).Action, TCommandLine::clHelp);
  EXPECT_EQ(Parse({"--version"}).Action, TCommandLine::clVersion);
}

// --bitrate takes the rates at which a 44.1 kHz stream keeps its sample rate, and the help and the
// refusal name exactly those.
TEST(CommandLine, TakesTheBitRatesOfA44kHzStream) {
  // The whole list as one string. The refusal of a wrong --bitrate and the help must each contain
  // it word for word.
  const std::string accepted = "32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256 or 320";
  std::set<int> listed;
  // This gathers the numbers of the list: only words that start with a digit count, so "or" is
  // skipped, and stoi turns "32," into 32 by stopping at the comma.
  std::istringstream numbers(accepted);
  for (std::string word; numbers >> word;)
    if (std::isdigit(static_cast<unsigned char>(word[0]))) listed.insert(std::stoi(word));
  // A rate is listed exactly when its table entry is marked At44kHz, so the printed list and
  // MP3BitRates cannot drift apart.
  for (const TMP3BitRateInfo& rate : MP3BitRates) {
    SCOPED_TRACE(rate.Kbps);
    const std::string kbps = std::to_string(rate.Kbps);
    EXPECT_EQ(listed.count(rate.Kbps) == 1, rate.At44kHz);
    if (rate.At44kHz) {
      EXPECT_EQ(Parse({"--record", "a.mp3", "--bitrate", kbps}).BitRate, rate.Value);
    } else {
      // A rate the table marks as not at 44.1 kHz must throw ECommandLineError, and its message
      // must name the whole accepted list.
      try {
        Parse({"--record", "a.mp3", "--bitrate", kbps});
        ADD_FAILURE() << "accepted";
      } catch (const ECommandLineError& e) {
        EXPECT_NE(std::string(e.what()).find(accepted), std::string::npos) << e.what();
      }
    }
  }
  // The help may wrap the list over several indented lines. Before searching, it is turned back
  // into one line with single spaces.
  std::ostringstream help, errors;
  ASSERT_EQ(RunCommandLine(Parse({"--help"}), help, errors, ""), 0);
  std::string oneLine = help.str();
  // Each newline that comes before a space is removed: "224,\n   256" becomes "224,   256".
  for (size_t at; (at = oneLine.find("\n ")) != std::string::npos;) oneLine.erase(at, 1);
  std::string spaced;
  for (char c : oneLine)
    if (c != ' ' || spaced.empty() || spaced.back() != ' ') spaced += c;
  EXPECT_NE(spaced.find(accepted), std::string::npos) << help.str();
}

TEST(CommandLine, RefusesWhatCannotBeUsed) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--record"}, "--record needs a value"},
      {{"--record="}, "--record needs a file name"},
      {{"--record", "a", "--record", "b"}, "--record is given twice"},
      {{"--record", "a", "--seconds", "0"}, "--seconds must be a whole number from 1 to"},
      {{"--record", "a", "--seconds", "-4"}, "--seconds must be"},
      {{"--record", "a", "--seconds", "2.5"}, "--seconds must be"},
      {{"--record", "a", "--seconds", "3s"}, "--seconds must be"},
      {{"--record", "a", "--seconds", std::to_string(int64_t{MaxRecordSeconds} + 1)},
       "--seconds must be"},
      {{"--record", "a", "--seconds", "99999999999"}, "--seconds must be"},
      {{"--record", "a", "--bitrate", "100"}, "--bitrate must be one of"},
      {{"--record", "a", "--bitrate", "8"}, "--bitrate must be one of"},
      {{"--record", "a", "--bitrate", ""}, "--bitrate must be one of"},
      {{"--seconds", "3"}, "--seconds, --bitrate and --input go with --record"},
      {{"--input", "x"}, "--seconds, --bitrate and --input go with --record"},
      {{"--record", "a", "--input="}, "--input needs a name"},
      {{"--list-inputs", "--record", "a"}, "--list-inputs goes alone"},
      {{"--list-inputs=x"}, "--list-inputs takes no value"},
      {{"--help=x"}, "--help takes no value"},
      {{"record", "a.mp3"}, "unknown argument \"record\""},
      {{"--display", ":0"}, "unknown argument \"--display\""},
  };
  // Each case pairs a command line with the expected start of its error message. SCOPED_TRACE
  // prints the arguments of any case that fails.
  for (const auto& [args, reason] : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    try {
      Parse(args);
      ADD_FAILURE() << "accepted";
    } catch (const ECommandLineError& e) {
      // rfind(reason, 0) looks for reason only at position 0, so it gives 0 exactly when the
      // message starts with reason. The rest of the message, such as the bound after "from 1 to",
      // is left unchecked.
      EXPECT_EQ(std::string(e.what()).rfind(reason, 0), 0u) << e.what();
    }
  }
}

TEST(CommandLine, HelpAndVersionPrintToStandardOutput) {
  std::ostringstream out, err;
  EXPECT_EQ(RunCommandLine(Parse({"--help"}), out, err, ""), 0);
  EXPECT_NE(out.str().find("--record FILE.mp3"), std::string::npos) << out.str();
  EXPECT_NE(out.str().find(std::to_string(MaxRecordSeconds)), std::string::npos)
      << "the help gives the longest recording";
  // The stream is emptied so that the version check sees only what --version writes.
  out.str("");
  EXPECT_EQ(RunCommandLine(Parse({"--version"}), out, err, ""), 0);
  EXPECT_EQ(out.str(), std::string("recorder ") + RecorderVersion + "\n");
  // Neither --help nor --version writes anything to the error stream.
  EXPECT_EQ(err.str(), "");
}

// What a sound server says is printed without its control characters or broken UTF-8.
TEST(PrintableText, WritesOutControlCharactersAndBytesOfNoCharacter) {
  // Valid UTF-8 passes unchanged, including multi-byte characters and the backslash. Tab, newline
  // and carriage return become C-style escapes. Every other control byte becomes \xNN in lowercase
  // hex, as does each byte of an invalid, overlong, surrogate or truncated sequence. The C1
  // controls are escaped byte by byte in their UTF-8 form.
  const struct {
    std::string In, Out;
  } cases[] = {
      {"Built-in Audio Analog Stereo", "Built-in Audio Analog Stereo"},
      {"\u5f55\u97f3 & caf\u00e9 \\ \U0001F3A4", "\u5f55\u97f3 & caf\u00e9 \\ \U0001F3A4"},
      {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
      {"\x1b[31mred\x07", "\\x1b[31mred\\x07"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"c1\u0085\u009b", "c1\\xc2\\x85\\xc2\\x9b"},           // the C1 controls, as UTF-8
      {"bad\xff\xfe", "bad\\xff\\xfe"},                       // no UTF-8 at all
      {"cut\xe5\xbd", "cut\\xe5\\xbd"},                       // a character cut short
      {"long\xc0\xaf", "long\\xc0\\xaf"},                     // an overlong '/'
      {"surrogate\xed\xa0\x80", "surrogate\\xed\\xa0\\x80"},  // not a character
      {"\xe5\xbd\x95\xe5", "\u5f55\\xe5"},                    // valid, then cut short
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableText(c.In), c.Out) << c.Out;
}

}  // namespace
