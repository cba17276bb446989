// fuzz_stream_seeds <out folder> <form.txt>...: writes each text form as a component stream,
// the starting corpus of the stream reader's fuzzer.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/classes/FormText.h"
#include "platform/rtl/SysUtils.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: fuzz_stream_seeds <out folder> <form.txt>...\n";
    return 2;
  }
  for (int i = 2; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    try {
      const std::string stream = ObjectTextToBinary(text.str());
      const std::filesystem::path out =
          std::filesystem::path(argv[1]) / std::filesystem::path(argv[i]).stem();
      std::ofstream(out, std::ios::binary) << stream;
    } catch (const EReadError& e) {
      std::cerr << argv[i] << ": " << e.Message() << "\n";
      return 1;
    }
  }
  return 0;
}
