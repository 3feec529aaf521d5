// Counts how often a file is replaced by a rename into its folder, the step
// that makes a whole-file write take effect, through inotify. The kernel
// queues the event inside the rename itself, so a count taken after the call
// that renamed sees it: nothing to wait for. The watch takes both halves of
// each rename: the kernel folds an event into an equal one still unread, and
// renames onto one name give equal "moved to" events, but the "moved from"
// between them keeps them apart.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vqtm::test {

class FileReplacements {
 public:
  explicit FileReplacements(const std::filesystem::path& file)
      : name_(file.filename().string()), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : ".";
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_MOVED_FROM | IN_MOVED_TO) < 0) {
      if (fd_ >= 0) ::close(fd_);
      throw std::runtime_error("cannot watch " + folder.string());
    }
  }
  ~FileReplacements() { ::close(fd_); }
  FileReplacements(const FileReplacements&) = delete;
  FileReplacements& operator=(const FileReplacements&) = delete;

  // Replacements of the file since the watch began or the last call.
  int Take() {
    int count = 0;
    alignas(inotify_event) char buffer[8192];
    for (;;) {
      const ssize_t got = ::read(fd_, buffer, sizeof buffer);
      if (got < 0 && errno == EAGAIN) return count;
      if (got <= 0) throw std::runtime_error("inotify read failed");
      for (const char* at = buffer; at < buffer + got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(at);
        if ((event->mask & IN_Q_OVERFLOW) != 0) throw std::runtime_error("inotify queue overflowed");
        if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && name_ == event->name) ++count;
        at += sizeof(inotify_event) + event->len;
      }
    }
  }

 private:
  std::string name_;
  int fd_;
};

}  // namespace vqtm::test
