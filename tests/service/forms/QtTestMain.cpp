// Test entry for the windows: a QApplication on the offscreen platform with a
// runtime folder of its own, created before any test runs.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>

#include "support/TempDir.h"

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  vqtm::test::TempDir runtimeDir;
  ::setenv("XDG_RUNTIME_DIR", runtimeDir.path().c_str(), 1);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
