#include "service/main/VqtmDoorlockUnit.h"

#include <QApplication>
#include <QDialog>

#include <memory>

#include "service/core/InterfaceModeUnit.h"
#include "service/device/BaseDoorlockUnit.h"
#include "service/forms/MainFormUnit.h"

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
  if (stopPending) form->CloseAccepted();
  form->ShowModal();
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
