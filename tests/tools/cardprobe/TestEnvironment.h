// What the test program sets up once, before the first ODBC call: a private
// folder with odbcinst.ini and odbc.ini whose data source "LocalServer" is the
// SQLite file LockDatabaseFile(), and the offscreen Qt application.
#pragma once

#include <filesystem>

namespace vqtm::cardprobe::test {

// The private folder of this test run.
const std::filesystem::path& TestFolder();

// The database behind the data source "LocalServer"; tests create it anew.
std::filesystem::path LockDatabaseFile();

}  // namespace vqtm::cardprobe::test
