// The service's process-wide objects for the window tests, on a private test
// installation (virtual encoder with a blank DS1991 on port 1, SQLite lock
// database through ODBC, "Client.db"): the options, the log, both databases
// and the card-encoder device, put in place as the start-up would and taken
// away again afterwards.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/onewire/VirtualEncoder.h"
#include "service/forms/PortAndFile.h"
#include "service/core/InterfaceModeUnit.h"
#include "service/device/ServiceInstallation.h"
#include "service/device/vqtmex.h"
#include "service/forms/MainFormUnit.h"
#include "service/forms/MessageBoxes.h"
#include "service/settings/OptionUnit.h"
#include "service/settings/SysOptionUnit.h"
#include "service/storage/DbManagerUnit.h"
#include "service/storage/DoorlockRecordManagerUnit.h"
#include "service/storage/LogFileUnit.h"

namespace vqtm::test {

template <class Widget>
Widget* Child(const QWidget& parent, const char* name) {
  auto* child = parent.findChild<Widget*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

inline QString EditText(const QWidget& parent, const char* name) {
  auto* edit = Child<QLineEdit>(parent, name);
  return edit != nullptr ? edit->text() : QString();
}

class FormsTest : public ::testing::Test {
 protected:
  static constexpr const char* kAdminPassword = "Hotel";

  FormsTest() {
    option_.Load();
    sysOption_.Load();
    sysOption_.SetPassword(kAdminPassword);
    sysOption_.DoorlockPortNo = FreePort();
    records_.FileName = install_.ClientDb();
    records_.Open();
    encoder_.PutBlank(onewire::ButtonKind::Ds1991);
    settings::Option = &option_;
    settings::SysOption = &sysOption_;
    storage::LogFile = &log_;
    storage::DbManager = &db_;
    storage::RecordManager = &records_;
    device::DoorlockDevice = &device_;
    core::InterfaceMode = core::kDoorlockMode;
  }

  ~FormsTest() override {
    forms::MainForm = nullptr;
    core::InterfaceMode = 0;
    device::DoorlockDevice = nullptr;
    storage::RecordManager = nullptr;
    storage::DbManager = nullptr;
    storage::LogFile = nullptr;
    settings::SysOption = nullptr;
    settings::Option = nullptr;
    forms::SetHeadless(false);
  }

  // Replaces "Option.ini" and loads both option objects from it again.
  void UseOptionIni(const std::string& text) {
    std::ofstream(install_.OptionIni(), std::ios::binary | std::ios::trunc) << text;
    option_.Load();
    sysOption_.Load();
  }

  // Adds a section of its own to the test installation's Install.ini.
  void AddInstallSection(const std::string& text) {
    std::ofstream(install_.Dir() / "Install.ini", std::ios::binary | std::ios::app) << text;
  }

  void MakeReadOnly(const std::filesystem::path& file) {
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
  }

  // Room "01" is the test window's default room.
  ServiceInstallation install_{{{"01", 41}, {"1101", 7}}};
  std::filesystem::path logFile_ = install_.Dir() / "forms.LOG";
  storage::TLogFile log_{logFile_};
  settings::TOption option_{install_.OptionIni()};
  settings::TSysOption sysOption_{install_.OptionIni()};
  storage::TDbManager db_{install_.LockDb().string(), log_};
  storage::TDoorlockRecordManager records_{log_};
  onewire::VirtualEncoder encoder_{install_.EncoderState()};
  device::TVqtmexDoorlock device_{option_, db_, log_};
};

}  // namespace vqtm::test
