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
  explicit TMainFormReference(forms::TMainForm* form) { forms::MainForm = form; }
  ~TMainFormReference() { forms::MainForm = nullptr; }
  TMainFormReference(const TMainFormReference&) = delete;
  TMainFormReference& operator=(const TMainFormReference&) = delete;
};

}  // namespace

void RunDoorlockInterface(QApplication& App, device::TBaseDoorlock* Doorlock) {
  (void)App;  // Qt has one application object per process; the windows find it themselves.
  core::InterfaceMode = core::kDoorlockMode;
  if (Doorlock != nullptr) device::DoorlockDevice = Doorlock;
  auto form = std::make_unique<forms::TMainForm>();
  TMainFormReference reference(form.get());
  if (stopPending) {
    stopPending = false;
    form->CloseAccepted();
  }
  form->ShowModal();
}

std::string CurrentErrorText() {
  std::string message;
  try {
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
    name = status == 0 && demangled ? demangled.get() : type->name();
  }
  const auto lastScope = name.rfind("::");
  if (lastScope != std::string::npos) name = name.substr(lastScope + 2);
  return name + message;
}

void RunWithDevice(QApplication& App, const std::function<std::unique_ptr<device::TBaseDoorlock>()>& makeDevice) {
  std::string failure;
  {
    std::unique_ptr<device::TBaseDoorlock> Doorlock;
    try {
      Doorlock = makeDevice();
      Doorlock->OpenPort();
      RunDoorlockInterface(App, Doorlock.get());
      Doorlock->ClosePort();
    } catch (...) {
      failure = CurrentErrorText();
    }
    // Nothing may reach the device once it is gone.
    device::DoorlockDevice = nullptr;
  }
  if (!failure.empty()) ShowProgramMessage(failure);
}

void ShowProgramMessage(const std::string& text) {
  forms::ShowMessageBox(nullptr, QCoreApplication::applicationName(), forms::FromUtf8(text), QMessageBox::NoIcon);
}

void RequestStop() {
  if (forms::MainForm != nullptr) {
    forms::MainForm->CloseAccepted();
    return;
  }
  stopPending = true;
  // A start-up message box is given up; the window then closes at once.
  if (auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) box->reject();
}

}  // namespace vqtm::service
