// The open driver sessions of this process by handle. Handles are the
// smallest positive numbers not in use; calls on one session are taken one
// at a time, calls on different sessions run side by side.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/tmex/BusBackend.h"

namespace vqtm::tmex {

struct Session {
  std::mutex mutex;
  std::unique_ptr<BusBackend> backend;  // empty once closed
};

class SessionTable {
 public:
  int32_t Add(std::unique_ptr<BusBackend> backend);
  std::shared_ptr<Session> Find(int32_t handle) const;
  std::shared_ptr<Session> Remove(int32_t handle);

 private:
  mutable std::mutex mutex_;
  std::map<int32_t, std::shared_ptr<Session>> sessions_;
};

}  // namespace vqtm::tmex
