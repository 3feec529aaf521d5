// The program's run around its device and main window, its error box and the
// stop signals, on the offscreen platform.
#include <gtest/gtest.h>
#include <signal.h>

#include <QTest>
#include <QTimer>

#include <stdexcept>

#include "platform/ini/IniFile.h"
#include "service/forms/FormsFixture.h"
#include "service/forms/ModalScript.h"
#include "service/main/StopSignals.h"
#include "service/main/VqtmDoorlockUnit.h"

namespace vqtm::service {
namespace {

using test::ModalScript;

// A device that records what the run does with it.
struct DeviceTrace {
  int opened = 0;
  int closed = 0;
  bool freed = false;
};

class TracedDoorlock final : public device::TBaseDoorlock {
 public:
  TracedDoorlock(DeviceTrace& trace, bool failToOpen) : trace_(trace), failToOpen_(failToOpen) {}
  ~TracedDoorlock() override { trace_.freed = true; }
  bool OpenPort() override {
    ++trace_.opened;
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
  void Run(bool failToOpen) {
    RunWithDevice(*qApp, [&] { return std::make_unique<TracedDoorlock>(trace_, failToOpen); });
  }
  DeviceTrace trace_;
};

TEST_F(VqtmDoorlockUnitTest, TheRunOpensTheDeviceRunsTheWindowThenClosesAndFreesTheDevice) {
  bool windowShown = false;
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
  EXPECT_EQ(device::DoorlockDevice, nullptr);
  EXPECT_EQ(forms::MainForm, nullptr);
  EXPECT_EQ(core::InterfaceMode, core::kDoorlockMode);
}

TEST_F(VqtmDoorlockUnitTest, AnErrorIsShownWithItsClassNameAfterTheDeviceIsFreed) {
  bool freedBeforeTheBox = false;
  ModalScript script;
  script.Then("QMessageBox", [&](QWidget* box) {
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
  EXPECT_EQ(script.Boxes()[0].text, "runtime_errorport gone");
}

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
  EXPECT_EQ(TextOf([] { throw std::out_of_range(""); }), "out_of_range");
  EXPECT_EQ(TextOf([] { throw 42; }), "int");
}

TEST_F(VqtmDoorlockUnitTest, AStopRequestedBeforeTheWindowExistsClosesItAtOnce) {
  RequestStop();
  ModalScript none;
  none.Run([&] { Run(false); });
  EXPECT_EQ(trace_.closed, 1);
  EXPECT_TRUE(trace_.freed);
}

TEST(StopSignalsTest, SigtermAndSigintReachTheMainThreadFromItsEventLoop) {
  int stops = 0;
  TStopSignals stopSignals([&stops] { ++stops; });
  EXPECT_FALSE(stopSignals.StopRequested());
  ::raise(SIGTERM);
  EXPECT_EQ(stops, 0) << "nothing runs inside the signal handler";
  EXPECT_TRUE(QTest::qWaitFor([&] { return stops == 1; }, 5000));
  ::raise(SIGINT);
  EXPECT_TRUE(QTest::qWaitFor([&] { return stops == 2; }, 5000));
  EXPECT_TRUE(stopSignals.StopRequested());
}

}  // namespace
}  // namespace vqtm::service
