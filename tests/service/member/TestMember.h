// A member-card device for the tests: answers as told, hands back set texts
// and remembers every call. Request threads and the window's main thread may
// call it; the records are guarded, and the tests read them once the calls
// are over.
#pragma once

#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "service/device/BaseMemberUnit.h"

namespace vqtm::test {

struct MemberWriteCall {
  std::string CardNo, SecondText, ThirdText, FourthText;
  int32_t Channel = 0;
  bool operator==(const MemberWriteCall&) const = default;
};

struct MemberReadCall {
  bool Flag = false;
  int32_t Channel = 0;
  bool operator==(const MemberReadCall&) const = default;
};

// What the device hands back from a read.
struct MemberCardTexts {
  std::string CardNo = "NO. 88-1234";
  std::string Password = "Pw-7f3k";
  std::string ExpireDate = "2025-12-31";
  std::string GuestName = "张三";
  std::string Score = "1200";
};

class TestMember : public device::TBaseMember {
 public:
  void ShowOptions() override { Record("ShowOptions"); }
  bool OpenPort() override {
    Record("OpenPort");
    return true;
  }
  bool ClosePort() override {
    Record("ClosePort");
    return true;
  }
  void Beep() override {
    Record("Beep");
    if (beepThrows) throw std::runtime_error("读卡器没有响应");
  }
  bool WriteCard(const std::string& CardNo, const std::string& SecondText, const std::string& ThirdText,
                 const std::string& FourthText, int32_t Channel) override {
    Record("WriteCard");
    std::lock_guard lock(mutex_);
    writes.push_back({CardNo, SecondText, ThirdText, FourthText, Channel});
    return writeAnswer;
  }
  bool ReadCard(bool Flag, std::string& CardNo, std::string& Password, std::string& ExpireDate,
                std::string& GuestName, std::string& Score, int32_t Channel) override {
    Record("ReadCard");
    std::lock_guard lock(mutex_);
    reads.push_back({Flag, Channel});
    // Handed back on a failed read too: callers decide what to show of them.
    if (handBack) {
      CardNo = card.CardNo;
      Password = card.Password;
      ExpireDate = card.ExpireDate;
      GuestName = card.GuestName;
      Score = card.Score;
    }
    return readAnswer;
  }

  bool writeAnswer = true;
  bool readAnswer = true;
  bool handBack = true;
  bool beepThrows = false;
  MemberCardTexts card;
  std::vector<std::string> calls;
  std::vector<MemberWriteCall> writes;
  std::vector<MemberReadCall> reads;

 private:
  void Record(const char* call) {
    std::lock_guard lock(mutex_);
    calls.push_back(call);
  }
  std::mutex mutex_;
};

}  // namespace vqtm::test
