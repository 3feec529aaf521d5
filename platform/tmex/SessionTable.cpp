/*
 * Keeps sessions in an ordered map under one mutex. Find and Remove hand out shared pointers, so a
 * session removed while a call still holds it stays alive until that call ends.
 */
#include "platform/tmex/SessionTable.h"

namespace vqtm::tmex {

int32_t SessionTable::Add(std::unique_ptr<BusBackend> backend) {
  auto session = std::make_shared<Session>();
  session->backend = std::move(backend);
  std::lock_guard lock(mutex_);
  // The map is sorted, so the walk stops at the first gap: with handles 1, 2 and 4 in use, the new
  // one is 3.
  int32_t handle = 1;
  for (const auto& [used, unused] : sessions_) {
    if (used != handle) break;
    ++handle;
  }
  sessions_.emplace(handle, std::move(session));
  return handle;
}

std::shared_ptr<Session> SessionTable::Find(int32_t handle) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(handle);
  return it == sessions_.end() ? nullptr : it->second;
}

std::shared_ptr<Session> SessionTable::Remove(int32_t handle) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(handle);
  if (it == sessions_.end()) return nullptr;
  auto session = std::move(it->second);
  sessions_.erase(it);
  return session;
}

}  // namespace vqtm::tmex
