// SIGINT and SIGTERM end the service like an accepted close of the main
// window: the server stops, then the ordinary shutdown runs, so nothing is
// lost. The signal only marks the request; the main thread acts on it from
// its event loop.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace vqtm::service {

class TStopSignals : public QObject {
  Q_OBJECT

 public:
  // Catches SIGINT and SIGTERM from here on; `onStop` runs on the main thread,
  // from its event loop, once for each signal.
  explicit TStopSignals(std::function<void()> onStop);
  // Gives both signals their default action back.
  ~TStopSignals() override;

  // True once a signal has come in.
  bool StopRequested() const { return stopRequested_; }

 private slots:
  void SignalArrived();

 private:
  std::function<void()> onStop_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool stopRequested_ = false;
};

}  // namespace vqtm::service
