// The MP3 output of a program that has no lame_enc.dll beside it (nor on Wine's path): the
// library is not loaded, a plain output cannot be created and says why, and a designed output
// exists but refuses to run, with the same message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/ACS_LAME.h"
#include "platform/rtl/Synchronize.h"
#include "tests/support/AudioHarness.h"

namespace {
const char* const Missing = "lame_enc.dll library could not be loaded.";
}

TEST(MP3OutWithoutEncoder, PlainOutputIsRefusedAndADesignedOneCannotRun) {
  SetMainThread();
  try {
    TMP3Out out(nullptr);
    ADD_FAILURE() << "an output was created without its library";
  } catch (const EACSException& E) {
    EXPECT_EQ(E.Message(), Missing);
  }
  EXPECT_FALSE(EncoderLibraryLoaded());
  EXPECT_EQ(EncoderLibraryHandle(), nullptr);
  for (int i = 0; i < EncoderEntryCount; ++i) ASSERT_EQ(EncoderEntry(i), nullptr) << i;

  TComponent form(nullptr);
  form.SetDesigning(true);
  auto* designed = new TMP3Out(&form);  // owned by form
  TMemorySource source(nullptr, std::vector<uint8_t>(4096));
  designed->SetInput(&source);
  designed->SetFileName("never.mp3");
  std::string error;
  designed->OnThreadException = [&](TComponent*, const Exception& E) { error = E.Message(); };
  designed->Run();  // reports on the caller, does not raise
  EXPECT_EQ(error, Missing);
  EXPECT_EQ(source.Inits, 0);
  EXPECT_FALSE(EncoderLibraryLoaded());
}
