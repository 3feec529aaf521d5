// What a test learns from a child process, as events: the lines the child
// writes into a pipe, and its end. Each wait has a generous limit that only
// turns a hung child into a failed test; nothing here waits a fixed time.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace vqtm::test {

inline constexpr auto kChildWaitLimit = std::chrono::seconds(60);

// Lines from a child to the test. Both ends are closed on exec, so a program
// started meanwhile by another thread holds neither; hand the writing end to
// a spawned child with ChildFd().
class LinePipe {
 public:
  LinePipe() {
    if (::pipe2(fds_, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  }
  ~LinePipe() {
    CloseWriteEnd();
    if (fds_[0] >= 0) ::close(fds_[0]);
  }
  LinePipe(const LinePipe&) = delete;
  LinePipe& operator=(const LinePipe&) = delete;

  int WriteEnd() const { return fds_[1]; }

  // The parent's copy of the writing end must go once the child has its own:
  // the pipe ends (NextLine gives nothing) only when no writer is left.
  void CloseWriteEnd() {
    if (fds_[1] >= 0) ::close(fds_[1]);
    fds_[1] = -1;
  }

  // For the child: one whole line in one write, which a pipe keeps in one
  // piece. Safe after fork.
  static bool Tell(int fd, std::string_view text) {
    std::string line(text);
    line.push_back('\n');
    return ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
  }

  // The next line without its end, or nothing when the pipe ended (every
  // writer gone, the child killed or ended) or no line came within `limit`.
  std::optional<std::string> NextLine(std::chrono::milliseconds limit = kChildWaitLimit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const std::size_t end = buffered_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end + 1);
        return line;
      }
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd readable{fds_[0], POLLIN, 0};
      const int ready = ::poll(&readable, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) return std::nullopt;
      char buffer[4096];
      const ssize_t got = ::read(fds_[0], buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return std::nullopt;
      buffered_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  // Every line until the pipe ends, joined with their line ends.
  std::string RestUntilEnd(std::chrono::milliseconds limit = kChildWaitLimit) {
    std::string rest;
    while (std::optional<std::string> line = NextLine(limit)) rest += *line + "\n";
    return rest + std::exchange(buffered_, {});
  }

 private:
  int fds_[2] = {-1, -1};
  std::string buffered_;
};

// The wait status of the child `pid` once it has ended, or nothing when it is
// still running after `limit` (it is then left running and unreaped).
inline std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds limit = kChildWaitLimit) {
  // The system call itself: this C library's header lacks C linkage.
  const int process = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (process < 0) throw std::runtime_error("pidfd_open failed");
  pollfd ended{process, POLLIN, 0};
  int ready = 0;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  do {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    ready = ::poll(&ended, 1, static_cast<int>(std::max<long long>(0, left.count())));
  } while (ready < 0 && errno == EINTR);
  ::close(process);
  if (ready <= 0) return std::nullopt;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
  return status;
}

}  // namespace vqtm::test
