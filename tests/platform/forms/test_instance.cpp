// The running instance on the headless backend: a later claim of the same application id asks
// the running one to come forward, and the lock on the file finds an instance wherever it runs,
// in another process too, until that process ends however it ends.
#include <chrono>
#include <string>
#include <vector>

#include "platform/rtl/FileLock.h"
#include "tests/support/FormsFixture.h"
#include "tests/support/TestFiles.h"
#ifndef _WIN32
#include <signal.h>

#include "tests/support/RecorderProcess.h"
#include "tests/support/Wait.h"
#endif

namespace {

class InstanceTest : public FormsTest {
 protected:
  TInstanceName Name(const std::string& Id = "example.org.Program") const {
    return {Id, Folder.Path() + "/work.lock"};
  }
  TTempFolder Folder{"recorder-instance"};
};

TEST_F(InstanceTest, ALaterClaimAsksTheRunningInstanceToComeForwardFromTheEventLoop) {
  int asked = 0;
  std::unique_ptr<TInstanceClaim> running = Backend->ClaimInstance(Name(), [&] { ++asked; });
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(Backend->ClaimInstance(Name(), [] { FAIL() << "a refused claim is never asked"; }),
            nullptr);
  EXPECT_EQ(asked, 0) << "asked inside the later claim";
  Backend->ProcessEvents();
  EXPECT_EQ(asked, 1);
  // Each later start asks once; an idle loop asks nothing more.
  EXPECT_EQ(Backend->ClaimInstance(Name(), nullptr), nullptr);
  Backend->WaitForEvents(-1);  // returns: the request is something to handle
  Backend->ProcessEvents();
  EXPECT_EQ(asked, 2);

  // Released, the next claim is the running instance.
  running.reset();
  std::unique_ptr<TInstanceClaim> next = Backend->ClaimInstance(Name(), nullptr);
  EXPECT_NE(next, nullptr);
}

TEST_F(InstanceTest, AClaimReleasedBeforeItsRequestIsServedIsNotAsked) {
  std::unique_ptr<TInstanceClaim> running =
      Backend->ClaimInstance(Name(), [] { FAIL() << "a released claim was asked"; });
  ASSERT_NE(running, nullptr);
  EXPECT_EQ(Backend->ClaimInstance(Name(), nullptr), nullptr);
  running.reset();
  Backend->ProcessEvents();
}

// Another program of the same id held the lock, or a copy of the program in another folder: the
// lock decides by the file, the id by itself.
TEST_F(InstanceTest, TheLockOnTheFileDecidesForEveryId) {
  TFileLock other(Name().LockFile);  // an instance the id does not reach
  ASSERT_TRUE(other.Held());
  EXPECT_EQ(Backend->ClaimInstance(Name(), nullptr), nullptr);

  TTempFolder elsewhere("recorder-instance");
  std::unique_ptr<TInstanceClaim> beside =
      Backend->ClaimInstance({"example.org.Other", elsewhere.Path() + "/work.lock"}, nullptr);
  EXPECT_NE(beside, nullptr) << "an instance with its files elsewhere is another's business";
}

TEST_F(InstanceTest, ALockFileThatCannotBeMadeIsAnError) {
  EXPECT_THROW(
      Backend->ClaimInstance({"example.org.Program", Folder.Path() + "/none/work.lock"}, nullptr),
      Exception);
}

#ifndef _WIN32
// The lock lives as long as the process that holds it: a killed holder leaves none behind. And
// it stays with its process: a program started by the holder does not keep it.
TEST_F(InstanceTest, TheLockEndsWithItsProcessAndIsNotInherited) {
  const std::string lock = Name().LockFile;
  const std::string log = Folder.Path() + "/flock.log";
  // flock becomes the command it runs (no child of its own keeps the lock).
  TChildProcess holder({"flock", "--no-fork", lock, "sleep", "600"}, {}, {}, log, log);
  ASSERT_TRUE(WaitFor([&] { return !TFileLock(lock).Held(); }, std::chrono::seconds(20)))
      << "the holder never took the lock: " << ReadText(log);
  EXPECT_EQ(Backend->ClaimInstance(Name("example.org.Another"), nullptr), nullptr);
  kill(holder.Pid(), SIGKILL);
  EXPECT_EQ(holder.WaitForExit(std::chrono::seconds(20)), -2);

  std::unique_ptr<TInstanceClaim> claim = Backend->ClaimInstance(Name(), nullptr);
  ASSERT_NE(claim, nullptr) << "the killed holder left its lock behind";
  TChildProcess child({"sleep", "600"}, {}, {}, "/dev/null", "/dev/null");
  claim.reset();
  EXPECT_TRUE(TFileLock(lock).Held()) << "a program started meanwhile kept the lock";
}
#endif

}  // namespace
