/*
 * Keeps one process-wide record, guarded by a mutex: StartTrace empties it and turns it on,
 * RecordCall appends entries only while it is on, and StopTrace turns it off and hands over what
 * it holds.
 */
#include <mutex>
#include <utility>

#include "platform/tmex/TmexTrace.h"
#include "platform/tmex/TraceRecorder.h"

namespace vqtm::tmex {

namespace {

struct Recorder {
  std::mutex mutex;
  bool running = false;
  std::vector<TraceEntry> entries;
};

Recorder& TheRecorder() {
  static Recorder recorder;
  return recorder;
}

}  // namespace

void StartTrace() {
  Recorder& r = TheRecorder();
  std::lock_guard lock(r.mutex);
  r.entries.clear();
  r.running = true;
}

std::vector<TraceEntry> StopTrace() {
  Recorder& r = TheRecorder();
  std::lock_guard lock(r.mutex);
  r.running = false;
  // Exchanging with an empty vector leaves the record empty, so a second StopTrace without a
  // StartTrace in between answers nothing.
  return std::exchange(r.entries, {});
}

void RecordCall(const TraceEntry& entry) {
  Recorder& r = TheRecorder();
  std::lock_guard lock(r.mutex);
  if (r.running) r.entries.push_back(entry);
}

}  // namespace vqtm::tmex
