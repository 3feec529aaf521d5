/*
 * Feed appends each chunk's bytes before a NUL to request_; the first NUL sets Complete, exceeding
 * the limit sets TooLong, and either state is final.
 */
#include "service/server/FrameReader.h"

namespace vqtm::server {

TFrameReader::TState TFrameReader::Feed(std::string_view chunk) {
  if (state_ != TState::NeedMore) return state_;
  const std::size_t nul = chunk.find('\0');
  const std::string_view body = chunk.substr(0, nul);
  if (request_.size() + body.size() > kMaxRequestLength) {
    state_ = TState::TooLong;
    request_.clear();
    return state_;
  }
  request_.append(body);
  if (nul != std::string_view::npos) state_ = TState::Complete;
  return state_;
}

}  // namespace vqtm::server
