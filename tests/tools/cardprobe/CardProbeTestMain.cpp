// Test entry: the ODBC set-up must be in the environment before unixODBC reads
// it, and Qt needs the offscreen platform before the application exists.
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <QApplication>
#include <fstream>

#include "TestEnvironment.h"
#include "platform/widgets/ChineseDesktop.h"
#include "platform/widgets/OffscreenNoise.h"
#include "support/TempDir.h"

namespace vqtm::cardprobe::test {
namespace {

vqtm::test::TempDir* folder = nullptr;

void WriteOdbcSetup(const std::filesystem::path& dir) {
  std::ofstream(dir / "odbcinst.ini") << "[SQLite3]\n"
                                         "Description=SQLite3 ODBC driver\n"
                                         "Driver=/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so\n";
  // NoCreat makes a missing database file a failed connection, as a missing
  // lock database is, instead of a new empty file.
  std::ofstream(dir / "odbc.ini") << "[LocalServer]\n"
                                     "Driver=SQLite3\n"
                                     "Database=" << LockDatabaseFile().string() << "\n"
                                     "NoCreat=1\n";
}

}  // namespace

const std::filesystem::path& TestFolder() { return folder->path(); }

std::filesystem::path LockDatabaseFile() { return TestFolder() / "lock.db"; }

}  // namespace vqtm::cardprobe::test

int main(int argc, char** argv) {
  vqtm::test::TempDir folder;
  vqtm::cardprobe::test::folder = &folder;
  const auto runtimeDir = folder / "xdg-runtime";
  std::filesystem::create_directory(runtimeDir);
  std::filesystem::permissions(runtimeDir, std::filesystem::perms::owner_all);
  vqtm::cardprobe::test::WriteOdbcSetup(folder.path());
  ::setenv("ODBCSYSINI", folder.path().c_str(), 1);
  ::setenv("ODBCINI", (folder / "odbc.ini").c_str(), 1);
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
  ::unsetenv("VQTM_WINDIR");
  // The SQLite driver loads libodbcinst for each connection and unloads it
  // again; what that library keeps for the whole run would then look leaked.
  // Holding it loaded keeps the leak check on what this program allocates.
  ::dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);

  // The offscreen platform warns about every shown window that it cannot pass
  // size hints on; that says nothing about the window under test.
  vqtm::widgets::QuietOffscreenNoise();
  QApplication application(argc, argv);
  // As the tool's own start-up does.
  vqtm::widgets::UseChineseDesktop(application);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
