// A writer killed at any moment leaves "Option.ini" whole, with a card serial
// no older than one it had already saved.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include "service/settings/OptionFixture.h"
#include "service/settings/OptionUnit.h"

namespace vqtm::settings {
namespace {

using OptionSaveCrashTest = test::OptionFixture;

// Saves one serial after the other; after the first save it writes a byte to
// `savedOnce`, so the parent kills it only once it has saved.
[[noreturn]] void SaveForever(const std::filesystem::path& path, int savedOnce) {
  try {
    TOption option(path);
    option.Load();
    for (int i = 0; i < 1000000; ++i) {
      ++option.CurrentCardNo;
      option.Save();
      if (i == 0) {
        const char saved = 1;
        if (::write(savedOnce, &saved, 1) != 1) ::_exit(3);
        ::close(savedOnce);
      }
    }
  } catch (...) {
    ::_exit(2);
  }
  ::_exit(0);
}

TEST_F(OptionSaveCrashTest, KilledWriterLeavesAWholeFileAndNoOlderSerial) {
  {
    TOption option(OptionPath());
    option.Load();
    option.PortName = "COM7";
    option.Save();
  }
  const std::regex whole(
      "\\[DoorlockOption\\]\r\nPortName=COM7\r\nDataBaseFile=C:\\\\\r\nPassword=31415926\r\nLockTypeName=IC\r\n"
      "SystemCode=\r\nHotelCode=\r\nAlwaysOpen=0\r\nOpenInner=0\r\nVersionName=\r\nCurrentCardNo=([0-9]+)\r\n");
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> delayUs(200, 20000);
  int64_t lastSeen = 1;
  for (int round = 0; round < 25; ++round) {
    int savedOnce[2];
    ASSERT_EQ(::pipe(savedOnce), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(savedOnce[0]);
      SaveForever(OptionPath(), savedOnce[1]);
    }
    ::close(savedOnce[1]);
    char saved = 0;
    const ssize_t got = ::read(savedOnce[0], &saved, 1);
    ::close(savedOnce[0]);
    ASSERT_EQ(got, 1) << "the writer ended before its first save";
    // The kill lands at a random moment of the saves that follow.
    std::this_thread::sleep_for(std::chrono::microseconds(delayUs(random)));
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer ended on its own, status " << status;

    const std::string text = OptionText();
    std::smatch match;
    ASSERT_TRUE(std::regex_match(text, match, whole)) << "round " << round << ":\n" << text;
    const int64_t serial = std::stoll(match[1]);
    EXPECT_GT(serial, lastSeen) << "round " << round << ": its first save was done";
    lastSeen = serial;
  }
  EXPECT_GT(lastSeen, 1);

  // What the killed writers left beside the file carries the password: the
  // next save takes it away.
  TOption option(OptionPath());
  option.Load();
  option.Save();
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_NE(entry.path().filename().string().rfind(".Option.ini.", 0), 0u) << entry.path();
  }
}

}  // namespace
}  // namespace vqtm::settings
