// VqtmDoorlock: the lock interface service.
//
// Start-up lifts the soft limit on open files (a silent client holds its
// connection as long as it likes), creates the service's objects in their
// fixed order (options, log, lock database, system options, "Client.db"),
// then the card-encoder device, and runs the main window; shutdown undoes it
// in the reverse order. Without a display, or with one it cannot reach, the
// program runs on Qt's offscreen platform and serves requests all the same.
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/files/FileAccess.h"
#include "platform/widgets/ChineseDesktop.h"
#include "platform/widgets/PlatformChoice.h"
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

// Whoever started the service with a display in mind learns why no window
// comes: one line, instead of what Qt had to say about it.
void SayTheDisplayIsUnreachable(const std::string& display) {
  std::fprintf(stderr, "%s: Could not reach the display %s; running without windows\n",
               qPrintable(QCoreApplication::applicationName()), display.c_str());
  std::fflush(stderr);
}

}  // namespace

int main(int argc, char** argv) {
  core::RaiseOpenFileLimit();
  widgets::ChoosePlatform();
  // The application object comes first here: the start-up's message boxes need it.
  QApplication app(argc, argv);
  if (const auto display = widgets::UnreachableDisplay()) SayTheDisplayIsUnreachable(*display);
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
