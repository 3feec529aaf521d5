// Qt's messages while the platform is not yet known: held back, then either
// let go as they came (a windowed start) or dropped (a start that fell back
// to offscreen, which says why itself), with the debug lines the user turned
// on kept either way.
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

#include <string>
#include <vector>

#include "platform/widgets/OffscreenNoise.h"

namespace vqtm::widgets {
namespace {

std::vector<std::string> heard;

void Hear(QtMsgType, const QMessageLogContext& context, const QString& message) {
  heard.push_back(std::string(context.category != nullptr ? context.category : "?") + ": " + message.toStdString());
}

Q_LOGGING_CATEGORY(xcbLog, "qt.qpa.xcb")
Q_LOGGING_CATEGORY(pluginLog, "qt.qpa.plugin")

// What a start that tried X11 first says, in its order.
void SayWhatAStartSays() {
  qCDebug(pluginLog, "Attempting to load Qt platform plugin \"xcb\"");
  qCWarning(xcbLog, "could not connect to display :77");
  qWarning("a message of the program");
  qCInfo(pluginLog, "Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found.");
  qWarning("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-test'");
}

class PlatformMessagesTest : public ::testing::Test {
 protected:
  PlatformMessagesTest() {
    QLoggingCategory::setFilterRules(QStringLiteral("qt.qpa.plugin.debug=true"));
    heard.clear();
    qInstallMessageHandler(Hear);
    HoldPlatformMessages();
  }
  ~PlatformMessagesTest() override {
    qInstallMessageHandler(nullptr);
    QLoggingCategory::setFilterRules(QString());
  }
};

TEST_F(PlatformMessagesTest, AWindowedStartLetsTheHeldMessagesGoInTheirOrderAndHoldsNothingMore) {
  SayWhatAStartSays();
  EXPECT_EQ(heard, std::vector<std::string>{"default: a message of the program"});

  SettlePlatformMessages(false);
  qWarning("This plugin does not support propagateSizeHints()");
  EXPECT_EQ(heard, (std::vector<std::string>{
                       "default: a message of the program",
                       "qt.qpa.plugin: Attempting to load Qt platform plugin \"xcb\"",
                       "qt.qpa.xcb: could not connect to display :77",
                       "qt.qpa.plugin: Could not load the Qt platform plugin \"xcb\" in \"\" even though it was found.",
                       "default: QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to '/tmp/runtime-test'",
                       "default: This plugin does not support propagateSizeHints()",
                   }));
}

TEST_F(PlatformMessagesTest, AStartThatFellBackToOffscreenDropsWhyAndTheNoiseButKeepsDebugLines) {
  SayWhatAStartSays();
  SettlePlatformMessages(true);
  qWarning("This plugin does not support propagateSizeHints()");
  qCWarning(xcbLog, "a later warning of the platform");
  EXPECT_EQ(heard, (std::vector<std::string>{
                       "default: a message of the program",
                       "qt.qpa.plugin: Attempting to load Qt platform plugin \"xcb\"",
                       "qt.qpa.xcb: a later warning of the platform",
                   }));
}

// Qt ends a start that no platform could serve with a fatal message: what
// led to it goes out before it.
TEST(PlatformMessagesDeathTest, AStartThatFailsAltogetherTellsWhyBeforeItEnds) {
  EXPECT_DEATH(
      {
        qInstallMessageHandler(nullptr);
        HoldPlatformMessages();
        qCWarning(xcbLog, "could not connect to display :77");
        qFatal("This application failed to start");
      },
      "qt.qpa.xcb: could not connect to display :77\n(.|\n)*This application failed to start");
}

}  // namespace
}  // namespace vqtm::widgets
