// The program's run around its device and main window, its error box and the
// stop signals, on the offscreen platform.
#include <gtest/gtest.h>
#include <signal.h>

#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ini/IniFile.h"
#include "service/forms/FormsFixture.h"
#include "service/forms/ModalScript.h"
#include "service/main/StopSignals.h"
#include "service/main/VqtmDoorlockUnit.h"
#include "service/server/ServiceStores.h"

namespace vqtm::service {
namespace {

using test::ModalScript;

// A device that records what the run does with it.
struct DeviceTrace {
  // One count per OpenPort and ClosePort call; the tests expect one open and one close on a normal
  // run, and no close when opening threw.
  int opened = 0;
  int closed = 0;
  bool freed = false;
};

// Writes into a trace owned by the fixture, so the trace can still be read after the run has
// destroyed the device; the destructor sets freed.
class TracedDoorlock final : public device::TBaseDoorlock {
 public:
  TracedDoorlock(DeviceTrace& trace, bool failToOpen) : trace_(trace), failToOpen_(failToOpen) {}
  ~TracedDoorlock() override { trace_.freed = true; }
  bool OpenPort() override {
    ++trace_.opened;
    // Throwing rather than returning false is what sends the run into its error box; the error
    // tests depend on this.
    if (failToOpen_) throw std::runtime_error("port gone");
    return true;
  }
  bool ClosePort() override {
    ++trace_.closed;
    return true;
  }

 private:
  DeviceTrace& trace_;
  bool failToOpen_;
};

class VqtmDoorlockUnitTest : public test::FormsTest {
 protected:
  int Run(bool failToOpen) {
    // Each call hands the run a new device through the factory; the run takes ownership, and
    // destroying the device is what sets trace_.freed.
    return RunWithDevice(*qApp, [&] { return std::make_unique<TracedDoorlock>(trace_, failToOpen); });
  }
  // Log entries that name the service's port.
  std::vector<std::string> LogLinesNamingThePort() {
    std::vector<std::string> naming;
    for (const std::string& entry : test::ReadLogEntries(logFile_)) {
      // Looks for a colon followed by the port, e.g. ":5000" for port 5000, since the listen
      // failure names the address as host and port.
      if (entry.find(":" + std::to_string(sysOption_.DoorlockPortNo)) != std::string::npos) naming.push_back(entry);
    }
    return naming;
  }
  DeviceTrace trace_;
};

TEST_F(VqtmDoorlockUnitTest, APortInUseEndsAHeadlessRunWithAFailureStatusTheDeviceClosedAndFreed) {
  test::LoopbackListener occupant(static_cast<uint16_t>(sysOption_.DoorlockPortNo));
  ASSERT_TRUE(occupant.Listening());
  forms::SetHeadless(true);
  ModalScript none;  // nobody could answer a box
  // Captured around the whole run, so the check sees only what the run itself wrote to standard
  // error.
  testing::internal::CaptureStderr();
  const int status = none.Run([&] { return Run(false); });
  const std::string errors = testing::internal::GetCapturedStderr();

  EXPECT_EQ(status, EXIT_FAILURE);
  EXPECT_NE(errors.find(":" + std::to_string(sysOption_.DoorlockPortNo)), std::string::npos) << errors;
  // One entry only, even though the same reason also went to standard error.
  EXPECT_EQ(LogLinesNamingThePort().size(), 1u);
  EXPECT_EQ(trace_.opened, 1);
  EXPECT_EQ(trace_.closed, 1);
  EXPECT_TRUE(trace_.freed);
  EXPECT_EQ(forms::MainForm, nullptr);
}

// With a display the operator sees the box and the run goes on; it ends as
// every run does, with a success status.
TEST_F(VqtmDoorlockUnitTest, APortInUseIsShownInAWindowedRunWhichGoesOn) {
  test::LoopbackListener occupant(static_cast<uint16_t>(sysOption_.DoorlockPortNo));
  ASSERT_TRUE(occupant.Listening());
  QString boxText;
  ModalScript script;
  // The text is read before the box is dismissed; the stop request then ends the run the way a
  // stop signal would.
  script.Then("QMessageBox", [&](QWidget* box) {
    boxText = qobject_cast<QMessageBox*>(box)->text();
    qobject_cast<QMessageBox*>(box)->button(QMessageBox::Ok)->click();
    RequestStop();  // ends the run once its window is there
  });

  EXPECT_EQ(script.Run([&] { return Run(false); }), EXIT_SUCCESS);
  EXPECT_TRUE(boxText.contains(QStringLiteral(":%1").arg(sysOption_.DoorlockPortNo))) << boxText.toStdString();
  EXPECT_TRUE(LogLinesNamingThePort().empty()) << "the box alone, as ever";
  EXPECT_EQ(trace_.closed, 1);
  EXPECT_TRUE(trace_.freed);
}

TEST_F(VqtmDoorlockUnitTest, TheRunOpensTheDeviceRunsTheWindowThenClosesAndFreesTheDevice) {
  bool windowShown = false;
  // A zero-delay timer fires only once the event loop is running, which is after the run has shown
  // its main window, so the check sees the window while it serves.
  QTimer::singleShot(0, [&] {
    windowShown = forms::MainForm != nullptr && forms::MainForm->isVisible() &&
                  forms::MainForm->windowTitle() == QStringLiteral("ZandrikOstrel门锁接口");
    RequestStop();  // as SIGTERM does: no password asked
  });
  ModalScript none;  // no box, no password prompt
  none.Run([&] { Run(false); });
  EXPECT_TRUE(windowShown);
  EXPECT_EQ(trace_.opened, 1);
  EXPECT_EQ(trace_.closed, 1);
  EXPECT_TRUE(trace_.freed);
  // After the run, the globals it set are back to null, and the interface mode is left at the door
  // lock mode.
  EXPECT_EQ(device::DoorlockDevice, nullptr);
  EXPECT_EQ(forms::MainForm, nullptr);
  EXPECT_EQ(core::InterfaceMode, core::kDoorlockMode);
}

TEST_F(VqtmDoorlockUnitTest, AnErrorIsShownWithItsClassNameAfterTheDeviceIsFreed) {
  bool freedBeforeTheBox = false;
  ModalScript script;
  script.Then("QMessageBox", [&](QWidget* box) {
    // Reading freed at the moment the box appears shows that the device was destroyed before the
    // error was shown.
    freedBeforeTheBox = trace_.freed;
    box->close();
  });
  script.Run([&] { Run(true); });
  EXPECT_TRUE(freedBeforeTheBox);
  EXPECT_EQ(trace_.closed, 0) << "the port is not closed after an error in the run";
  EXPECT_EQ(device::DoorlockDevice, nullptr);
}

TEST_F(VqtmDoorlockUnitTest, TheErrorBoxReadsClassNameAndMessageWithNothingBetween) {
  ModalScript script;
  script.AcceptBox().Run([&] { Run(true); });
  ASSERT_EQ(script.Boxes().size(), 1u);
  // The class name without its namespace and the exception's message are joined with no separator.
  EXPECT_EQ(script.Boxes()[0].text, "runtime_errorport gone");
}

// CurrentErrorText is called inside the catch block, where the exception is still being handled;
// the marker string tells apart a call that raised nothing.
std::string TextOf(const std::function<void()>& raise) {
  try {
    raise();
  } catch (...) {
    return CurrentErrorText();
  }
  return "<nothing raised>";
}

TEST(CurrentErrorTextTest, NamesTheClassWithoutItsNamespacesBeforeTheMessage) {
  EXPECT_EQ(TextOf([] { throw std::runtime_error("boom"); }), "runtime_errorboom");
  EXPECT_EQ(TextOf([] { throw ini::IniError("/srv/Option.ini"); }), "IniErrorUnable to write to /srv/Option.ini");
  // An empty message leaves the class name alone, and a thrown int, which has no message, gives
  // just the name of its type.
  EXPECT_EQ(TextOf([] { throw std::out_of_range(""); }), "out_of_range");
  EXPECT_EQ(TextOf([] { throw 42; }), "int");
}

TEST_F(VqtmDoorlockUnitTest, AStopRequestedBeforeTheWindowExistsClosesItAtOnce) {
  // The stop is requested before Run starts; the run still honours it once its window exists, and
  // ends with the device closed and freed.
  RequestStop();
  ModalScript none;
  none.Run([&] { Run(false); });
  EXPECT_EQ(trace_.closed, 1);
  EXPECT_TRUE(trace_.freed);
}

// Waits on the event loop for the stop; the limit only turns a signal that
// never arrives into a failure.
constexpr int kStopArrivalGuardMs = 60000;

TEST(StopSignalsTest, SigtermAndSigintReachTheMainThreadFromItsEventLoop) {
  int stops = 0;
  TStopSignals stopSignals([&stops] { ++stops; });
  EXPECT_FALSE(stopSignals.StopRequested());
  ::raise(SIGTERM);
  EXPECT_EQ(stops, 0) << "nothing runs inside the signal handler";
  EXPECT_TRUE(QTest::qWaitFor([&] { return stops == 1; }, kStopArrivalGuardMs));
  ::raise(SIGINT);
  EXPECT_TRUE(QTest::qWaitFor([&] { return stops == 2; }, kStopArrivalGuardMs));
  // StopRequested stays true after the callbacks, so code that checks later still sees a stop that
  // came earlier.
  EXPECT_TRUE(stopSignals.StopRequested());
}

}  // namespace
}  // namespace vqtm::service
