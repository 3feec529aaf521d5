/*
 * Turns SIGINT and SIGTERM into a call on the main thread: the handler writes one byte to a pipe,
 * a QSocketNotifier on its read end wakes the event loop, and SignalArrived drains the pipe and
 * runs the callback.
 */
#include "service/main/StopSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>

#include <cerrno>
#include <stdexcept>

namespace vqtm::service {
namespace {

// The signal handler may only write to a pipe; the main thread reads it.
int signalPipe[2] = {-1, -1};

void OnSignal(int) {
  // write may change errno under the code that the signal interrupted.
  const int saved = errno;
  const char mark = 1;
  [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &mark, 1);
  errno = saved;
}

void SetHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

TStopSignals::TStopSignals(std::function<void()> onStop) : onStop_(std::move(onStop)) {
  // Non-blocking, so neither the handler nor the drain loop can hang.
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("no pipe for the stop signals");
  notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &TStopSignals::SignalArrived);
  SetHandler(OnSignal);
}

TStopSignals::~TStopSignals() {
  // The default action comes back first, so no late signal writes to a closed pipe.
  SetHandler(SIG_DFL);
  notifier_.reset();
  ::close(signalPipe[0]);
  ::close(signalPipe[1]);
  signalPipe[0] = signalPipe[1] = -1;
}

void TStopSignals::SignalArrived() {
  char marks[16];
  while (::read(signalPipe[0], marks, sizeof marks) > 0) {
  }
  stopRequested_ = true;
  if (onStop_) onStop_();
}

}  // namespace vqtm::service
