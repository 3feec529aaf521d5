// The driver calls of tmex.h over the bus backends of the [Ports] map.
#include "platform/tmex/BusBackend.h"
#include "platform/tmex/PortMap.h"
#include "platform/tmex/SessionTable.h"
#include "platform/tmex/TraceRecorder.h"
#include "platform/tmex/tmex.h"

namespace vqtm::tmex {

namespace {

// Answers of calls on a handle that names no open session.
constexpr int16_t kNoSession = -1;
constexpr int16_t kDone = 1;

SessionTable& Sessions() {
  static SessionTable table;
  return table;
}

template <typename T>
T Traced(TraceCall call, int32_t handle, int32_t argument, T answer) {
  RecordCall(TraceEntry{call, handle, argument, answer});
  return answer;
}

// Runs `work` on the open backend of `handle`, one call at a time per session.
template <typename Work>
int16_t OnBackend(int32_t handle, int16_t noSession, Work work) {
  auto session = Sessions().Find(handle);
  if (!session) return noSession;
  std::lock_guard lock(session->mutex);
  if (!session->backend) return noSession;
  return work(*session->backend);
}

int32_t StartSession(int16_t portNum) {
  auto entry = PortEntry(portNum);
  if (!entry) return 0;
  auto backend = OpenBusBackend(*entry);
  if (!backend) return 0;
  return Sessions().Add(std::move(backend));
}

int16_t CloseBackend(Session& session) {
  std::lock_guard lock(session.mutex);
  if (!session.backend) return kNoSession;
  session.backend->Close();
  session.backend.reset();
  return kDone;
}

}  // namespace

}  // namespace vqtm::tmex

using namespace vqtm::tmex;

extern "C" {

int32_t TMExtendedStartSession(int16_t portNum, int16_t, void*) {
  return Traced(TraceCall::StartSession, 0, portNum, StartSession(portNum));
}

int16_t TMSetup(int32_t handle) {
  int16_t answer = OnBackend(handle, kSetupFailed, [](BusBackend& bus) { return bus.Setup(); });
  return Traced(TraceCall::Setup, handle, 0, answer);
}

int16_t TMTouchReset(int32_t handle) {
  int16_t answer = OnBackend(handle, kNoPresence, [](BusBackend& bus) { return bus.TouchReset(); });
  return Traced(TraceCall::TouchReset, handle, 0, answer);
}

int16_t TMTouchByte(int32_t handle, int16_t outByte) {
  auto out = static_cast<uint8_t>(outByte & 0xFF);
  int16_t answer = OnBackend(handle, kDriverError, [out](BusBackend& bus) { return bus.TouchByte(out); });
  return Traced(TraceCall::TouchByte, handle, outByte, answer);
}

int16_t TMClose(int32_t handle) {
  auto session = Sessions().Find(handle);
  int16_t answer = session ? CloseBackend(*session) : kNoSession;
  return Traced(TraceCall::Close, handle, 0, answer);
}

int16_t TMEndSession(int32_t handle) {
  // A session ended without TMClose still gives its port back.
  auto session = Sessions().Remove(handle);
  int16_t answer = kNoSession;
  if (session) {
    CloseBackend(*session);
    answer = kDone;
  }
  return Traced(TraceCall::EndSession, handle, 0, answer);
}

}  // extern "C"
