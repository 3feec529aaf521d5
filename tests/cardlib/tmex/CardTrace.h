// Reading recorded driver calls in the card library tests: the bus traffic of
// a session as a script of resets and sent bytes, and the checks that every
// opened session was closed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "platform/tmex/TmexTrace.h"

namespace vqtm::test {

using tmex::TraceCall;
using tmex::TraceEntry;
using Trace = std::vector<TraceEntry>;

// The driver calls made by `run`, and nothing else.
inline Trace Traced(const std::function<void()>& run) {
  tmex::StartTrace();
  run();
  return tmex::StopTrace();
}

inline int CountCalls(const Trace& trace, TraceCall call) {
  return static_cast<int>(std::count_if(trace.begin(), trace.end(), [call](const TraceEntry& e) { return e.call == call; }));
}

// An opened session ends with exactly one TMClose and then TMEndSession on its
// handle, and nothing follows them.
inline void ExpectSessionClosed(const Trace& trace) {
  ASSERT_FALSE(trace.empty());
  ASSERT_EQ(trace.front().call, TraceCall::StartSession);
  const int32_t handle = trace.front().answer;
  ASSERT_GT(handle, 0) << "no session was opened";
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(CountCalls(trace, TraceCall::StartSession), 1);
  EXPECT_EQ(CountCalls(trace, TraceCall::Close), 1);
  EXPECT_EQ(CountCalls(trace, TraceCall::EndSession), 1);
  EXPECT_EQ(trace[trace.size() - 2].call, TraceCall::Close);
  EXPECT_EQ(trace[trace.size() - 2].handle, handle);
  EXPECT_EQ(trace.back().call, TraceCall::EndSession);
  EXPECT_EQ(trace.back().handle, handle);
}

// Bus traffic as a flat script: kReset for a TMTouchReset, otherwise the low
// 8 bits of the byte sent.
inline constexpr int kReset = -1;

inline std::vector<int> BusScript(const Trace& trace) {
  std::vector<int> script;
  for (const TraceEntry& e : trace) {
    if (e.call == TraceCall::TouchReset) script.push_back(kReset);
    if (e.call == TraceCall::TouchByte) script.push_back(e.argument & 0xFF);
  }
  return script;
}

// Builds an expected script step by step.
class ScriptBuilder {
 public:
  ScriptBuilder& Resets(int count) { return Repeat(kReset, count); }
  ScriptBuilder& Send(std::initializer_list<int> bytes) {
    script_.insert(script_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  template <typename Bytes>
  ScriptBuilder& SendAll(const Bytes& bytes) {
    for (auto b : bytes) script_.push_back(static_cast<int>(b) & 0xFF);
    return *this;
  }
  ScriptBuilder& Reads(int count) { return Repeat(0xFF, count); }
  const std::vector<int>& Script() const { return script_; }

 private:
  ScriptBuilder& Repeat(int value, int count) {
    script_.insert(script_.end(), static_cast<std::size_t>(count), value);
    return *this;
  }
  std::vector<int> script_;
};

// Position of `run` (a run of sent bytes) in the script, or -1.
inline long FindRun(const std::vector<int>& script, std::initializer_list<int> run) {
  auto at = std::search(script.begin(), script.end(), run.begin(), run.end());
  return at == script.end() ? -1 : static_cast<long>(at - script.begin());
}

// Resets before the first byte exchange after `from`.
inline int ResetsBeforeNextByte(const std::vector<int>& script, std::size_t from = 0) {
  int resets = 0;
  for (std::size_t i = from; i < script.size() && script[i] == kReset; ++i) ++resets;
  return resets;
}

}  // namespace vqtm::test
