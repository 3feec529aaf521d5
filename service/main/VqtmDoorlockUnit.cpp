/*
 * Runs the door-lock interface from the device's creation to the exit: RunWithDevice creates the
 * device, opens its port and calls RunDoorlockInterface, which publishes the device and the main
 * window through process-wide pointers and runs the window modally. RequestStop closes that
 * window, or, before it exists, sets stopPending, which the interface run takes up once the window
 * is created.
 */
#include "service/main/VqtmDoorlockUnit.h"

#include <cxxabi.h>

#include <QApplication>
#include <QDialog>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

#include "service/core/InterfaceModeUnit.h"
#include "service/device/BaseDoorlockUnit.h"
#include "service/forms/FormsCommon.h"
#include "service/forms/MainFormUnit.h"
#include "service/forms/MessageBoxes.h"

namespace vqtm::service {
namespace {

bool stopPending = false;

// MainForm names the window only while it exists.
class TMainFormReference {
 public:
  // Cleared on every exit, the early return and exceptions included, so RequestStop never reaches
  // a freed window.
  explicit TMainFormReference(forms::TMainForm* form) { forms::MainForm = form; }
  ~TMainFormReference() { forms::MainForm = nullptr; }
  TMainFormReference(const TMainFormReference&) = delete;
  TMainFormReference& operator=(const TMainFormReference&) = delete;
};

}  // namespace

bool RunDoorlockInterface(QApplication& App, device::TBaseDoorlock* Doorlock) {
  (void)App;  // Qt has one application object per process; the windows find it themselves.
  core::InterfaceMode = core::kDoorlockMode;
  if (Doorlock != nullptr) device::DoorlockDevice = Doorlock;
  auto form = std::make_unique<forms::TMainForm>();
  TMainFormReference reference(form.get());
  // Headless with port 0 means the server did not listen; this becomes EXIT_FAILURE.
  if (forms::Headless() && form->ServerPort() == 0) return false;
  if (stopPending) {
    stopPending = false;
    form->CloseAccepted();
  }
  form->ShowModal();
  return true;
}

std::string CurrentErrorText() {
  std::string message;
  try {
    // Rethrows the exception being handled; outside a catch block this ends the program.
    throw;
  } catch (const std::exception& error) {
    message = error.what();
  } catch (...) {
  }
  std::string name = "Exception";
  if (const std::type_info* type = abi::__cxa_current_exception_type()) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    // Falls back to the mangled name when demangling fails.
    name = status == 0 && demangled ? demangled.get() : type->name();
  }
  const auto lastScope = name.rfind("::");
  // E.g. std::runtime_error("boom") gives "runtime_errorboom".
  if (lastScope != std::string::npos) name = name.substr(lastScope + 2);
  return name + message;
}

int RunWithDevice(QApplication& App, const std::function<std::unique_ptr<device::TBaseDoorlock>()>& makeDevice) {
  std::string failure;
  bool listened = true;
  {
    std::unique_ptr<device::TBaseDoorlock> Doorlock;
    try {
      Doorlock = makeDevice();
      Doorlock->OpenPort();
      listened = RunDoorlockInterface(App, Doorlock.get());
      // Skipped when the run throws.
      Doorlock->ClosePort();
    } catch (...) {
      failure = CurrentErrorText();
    }
    // Nothing may reach the device once it is gone.
    device::DoorlockDevice = nullptr;
  }
  if (!failure.empty()) ShowProgramMessage(failure);
  // An error in the run still answers EXIT_SUCCESS, as listened stays true.
  return listened ? EXIT_SUCCESS : EXIT_FAILURE;
}

void ShowProgramMessage(const std::string& text) {
  forms::ShowMessageBox(nullptr, QCoreApplication::applicationName(), forms::FromUtf8(text), QMessageBox::NoIcon);
}

void RequestStop() {
  if (forms::MainForm != nullptr) {
    forms::MainForm->CloseAccepted();
    return;
  }
  // Kept for RunDoorlockInterface, which closes the window right after creating it.
  stopPending = true;
  // A start-up message box is given up; the window then closes at once.
  if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();
}

}  // namespace vqtm::service
