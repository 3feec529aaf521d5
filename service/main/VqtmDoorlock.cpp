// VqtmDoorlock: the lock interface service.
//
// Start-up creates the service's objects in their fixed order (options, log,
// lock database, system options, "Client.db"), then the card-encoder device,
// and runs the main window; shutdown undoes it in the reverse order. Without
// a display the program runs on Qt's offscreen platform and serves requests
// all the same.
#include <cxxabi.h>
#include <stdlib.h>

#include <QApplication>

#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/files/FileAccess.h"
#include "service/core/ServiceUnits.h"
#include "service/device/BaseDoorlockUnit.h"
#include "service/device/vqtmex.h"
#include "service/forms/FormsCommon.h"
#include "service/forms/MessageBoxes.h"
#include "service/forms/OptionFormUnit.h"
#include "service/main/StopSignals.h"
#include "service/main/VqtmDoorlockUnit.h"
#include "service/settings/OptionUnit.h"
#include "service/storage/DbManagerUnit.h"
#include "service/storage/LogFileUnit.h"

namespace {

using namespace vqtm;

// Nobody could see or answer a window without a display: run offscreen.
void ChoosePlatform() {
  const bool platformChosen = ::getenv("QT_QPA_PLATFORM") != nullptr;
  const bool display = ::getenv("DISPLAY") != nullptr || ::getenv("WAYLAND_DISPLAY") != nullptr;
  if (!platformChosen && !display) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

// The class name of the error in flight, without its namespaces, as the
// error box has always named it.
std::string CurrentErrorClassName() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  if (type == nullptr) return "Exception";
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type->name(), nullptr, nullptr, &status),
                                                    std::free);
  std::string name = status == 0 && demangled ? demangled.get() : type->name();
  const auto lastScope = name.rfind("::");
  return lastScope == std::string::npos ? name : name.substr(lastScope + 2);
}

// The class name immediately followed by the message, with nothing between.
std::string CurrentErrorText() {
  std::string message;
  try {
    throw;
  } catch (const std::exception& error) {
    message = error.what();
  } catch (...) {
  }
  return CurrentErrorClassName() + message;
}

void ShowPlainMessage(const std::string& text) {
  forms::ShowMessageBox(nullptr, QCoreApplication::applicationName(), forms::FromUtf8(text), QMessageBox::NoIcon);
}

// Steps 3 to 7 of the start-up: the device, the run of the main window and
// the device's end. An error is shown only after the device has been freed.
void RunWithDevice(QApplication& app) {
  std::string failure;
  {
    std::unique_ptr<device::TVqtmexDoorlock> Doorlock;
    try {
      Doorlock = std::make_unique<device::TVqtmexDoorlock>(*settings::Option, *storage::DbManager,
                                                           *storage::LogFile);
      Doorlock->OpenPort();
      service::RunDoorlockInterface(app, Doorlock.get());
      Doorlock->ClosePort();
    } catch (...) {
      failure = CurrentErrorText();
    }
    // Nothing may reach the device once it is gone.
    device::DoorlockDevice = nullptr;
  }
  if (!failure.empty()) ShowPlainMessage(failure);
}

}  // namespace

int main(int argc, char** argv) {
  ChoosePlatform();
  // The application object comes first here: the start-up's message boxes need it.
  QApplication app(argc, argv);
  forms::SetHeadless(QGuiApplication::platformName() == QLatin1String("offscreen"));
  service::TStopSignals stopSignals(service::RequestStop);
  device::InstallOptionsDialog(forms::ShowOptionForm);
  try {
    core::TServiceUnits units(files::ProgramDir(), ShowPlainMessage);
    RunWithDevice(app);
  } catch (...) {
    // The service's objects could not all be created; they are freed again.
    ShowPlainMessage(CurrentErrorText());
    return 1;
  }
  device::InstallOptionsDialog({});
  return 0;
}
