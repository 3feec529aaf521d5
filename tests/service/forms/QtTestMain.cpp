// Test entry for the windows: a QApplication on the offscreen platform with a
// runtime folder and a settings folder of its own, created before any test
// runs and set up the way the service sets up its own. Qt's file picker keeps
// its state (the folder it was last in, its column widths) in the settings
// folder: the tests neither take the user's nor leave theirs behind.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "platform/widgets/ChineseDesktop.h"
#include "support/TempDir.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  vqtm::test::TempDir runtimeDir;
  ::setenv("XDG_RUNTIME_DIR", runtimeDir.path().c_str(), 1);
  vqtm::test::TempDir settingsDir;
  ::setenv("XDG_CONFIG_HOME", settingsDir.path().c_str(), 1);
  QApplication app(argc, argv);
  vqtm::widgets::UseChineseDesktop(app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
