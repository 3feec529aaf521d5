/*
 * Creates the service's process-wide options, log and database objects in a fixed order, and frees
 * them through Finalize. Both the destructor and a constructor that throws call Finalize, so it
 * also runs on a partly built set.
 */
#include "service/core/ServiceUnits.h"

#include <stdexcept>

#include "platform/text/DateTime.h"
#include "service/settings/OptionFile.h"
#include "service/settings/OptionUnit.h"
#include "service/settings/SysOptionUnit.h"
#include "service/storage/DbManagerUnit.h"
#include "service/storage/DoorlockRecordManagerUnit.h"
#include "service/storage/LogFileUnit.h"

namespace vqtm::core {

TServiceUnits::TServiceUnits(const std::filesystem::path& programDir, const TMessageBox& showMessage) {
  // Checking the two objects created first keeps a second set from overwriting the live globals.
  if (settings::Option != nullptr || storage::LogFile != nullptr) {
    throw std::logic_error("the service's objects exist already");
  }
  try {
    // Leftovers of an interrupted save are cleared before either option object reads the file.
    settings::RemoveInterruptedSaves(programDir / "Option.ini");
    settings::Option = new settings::TOption(programDir / "Option.ini");
    settings::Option->Load();

    storage::LogFile = new storage::TLogFile(storage::LogFileNameFor(programDir, text::Now()));

    if (auto failure = storage::DbManagerUnitInitialization(settings::Option->DataBaseFile, *storage::LogFile)) {
      // A failing lock database only yields a message; start-up goes on without throwing.
      if (showMessage) showMessage(*failure);
    }

    settings::SysOption = new settings::TSysOption(programDir / "Option.ini");
    settings::SysOption->Load();

    storage::DoorlockRecordManagerUnitInitialization(programDir / "Client.db", *storage::LogFile);
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the partial set is freed here
    // and the exception is rethrown unchanged.
    Finalize();
    throw;
  }
}

TServiceUnits::~TServiceUnits() { Finalize(); }

void TServiceUnits::Finalize() {
  storage::DoorlockRecordManagerUnitFinalization();
  storage::DbManagerUnitFinalization();
  // The log goes after the databases, whose closing errors it still takes.
  storage::LogFileUnitFinalization();
  // The options were never saved at shutdown; they are only released here.
  delete settings::SysOption;
  settings::SysOption = nullptr;
  delete settings::Option;
  settings::Option = nullptr;
}

}  // namespace vqtm::core
