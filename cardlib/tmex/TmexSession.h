// The frame of driver calls around every card export: start a session on the
// port, set up the adapter, and - on every path out, good or bad - close the
// port and end the session, so that no handle outlives the call.
#pragma once

#include <cstdint>

namespace vqtm::tmex {

// Most 1-Wire resets in one bus reset, most adapter set-up calls in a retried
// set-up.
inline constexpr int kRetryCount = 3;

class TmexSession {
 public:
  // Starts a session on the low 16 bits of `portNo` (port type 1, no options).
  explicit TmexSession(int32_t portNo);
  // Closes the session if Close() has not done so yet.
  ~TmexSession();
  TmexSession(const TmexSession&) = delete;
  TmexSession& operator=(const TmexSession&) = delete;

  // A handle above 0 is an open session; anything else means nothing was sent.
  bool IsOpen() const { return handle_ > 0; }
  int32_t Handle() const { return handle_; }

  // One TMSetup call; only an answer of 1 counts as ready.
  bool SetUp();

  // One TMSetup call whose answer is ignored, then more until one answers 1,
  // kRetryCount calls at most: true when the last call answered 1.
  bool SetUpWithRetries();

  // TMClose, then TMEndSession; once only, and only for an open session.
  void Close();

 private:
  int32_t handle_;
  bool closed_ = false;
};

}  // namespace vqtm::tmex
