// VqtmDoorlock: the lock interface service.
//
// Start-up lifts the soft limit on open files (a silent client holds its
// connection as long as it likes), creates the service's objects in their
// fixed order (options, log, lock database, system options, "Client.db"),
// then the card-encoder device, and runs the main window; shutdown undoes it
// in the reverse order. Without
// a display the program runs on Qt's offscreen platform and serves requests
// all the same.
#include <stdlib.h>

#include <QApplication>

#include <memory>
#include <string>
#include <string_view>

#include "platform/files/FileAccess.h"
#include "platform/widgets/ChineseDesktop.h"
#include "platform/widgets/OffscreenNoise.h"
#include "service/core/OpenFileLimit.h"
#include "service/core/ServiceUnits.h"
#include "service/device/BaseDoorlockUnit.h"
#include "service/device/vqtmex.h"
#include "service/forms/MessageBoxes.h"
#include "service/forms/OptionFormUnit.h"
#include "service/main/StopSignals.h"
#include "service/main/VqtmDoorlockUnit.h"
#include "service/settings/OptionUnit.h"
#include "service/storage/DbManagerUnit.h"
#include "service/storage/LogFileUnit.h"

namespace {

using namespace vqtm;

// Nobody could see or answer a window without a display: run offscreen, and
// say on standard error only what matters to the one who runs the service.
void ChoosePlatform() {
  const bool platformChosen = ::getenv("QT_QPA_PLATFORM") != nullptr;
  const bool display = ::getenv("DISPLAY") != nullptr || ::getenv("WAYLAND_DISPLAY") != nullptr;
  if (!platformChosen && !display) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const char* platform = ::getenv("QT_QPA_PLATFORM");
  if (platform != nullptr && std::string_view(platform) == "offscreen") widgets::QuietOffscreenNoise();
}

}  // namespace

int main(int argc, char** argv) {
  core::RaiseOpenFileLimit();
  ChoosePlatform();
  // The application object comes first here: the start-up's message boxes need it.
  QApplication app(argc, argv);
  widgets::UseChineseDesktop(app);
  forms::SetHeadless(QGuiApplication::platformName() == QLatin1String("offscreen"));
  service::TStopSignals stopSignals(service::RequestStop);
  device::InstallOptionsDialog(forms::ShowOptionForm);
  int status = EXIT_SUCCESS;
  try {
    core::TServiceUnits units(files::ProgramDir(), service::ShowProgramMessage);
    status = service::RunWithDevice(app, [] {
      return std::make_unique<device::TVqtmexDoorlock>(*settings::Option, *storage::DbManager, *storage::LogFile);
    });
  } catch (...) {
    // The service's objects could not all be created; they are freed again.
    service::ShowProgramMessage(service::CurrentErrorText());
    return EXIT_FAILURE;
  }
  device::InstallOptionsDialog({});
  return status;
}
