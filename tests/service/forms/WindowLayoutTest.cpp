// Every window the operator can reach, at its opening size and after the
// steps that change what it shows, shows each control whole: inside its
// parent, on no other control, its text with room for itself in the font the
// control really gets on this machine.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QFileDialog>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>

#include "service/forms/AboutFormUnit.h"
#include "service/forms/ChangePasswordFormUnit.h"
#include "service/forms/CheckPasswordFormUnit.h"
#include "service/forms/DoorlockTestFormUnit.h"
#include "service/forms/FilePickerSteps.h"
#include "service/forms/FormsFixture.h"
#include "service/forms/MemberTestFormUnit.h"
#include "service/forms/ModalScript.h"
#include "service/forms/OptionFormUnit.h"
#include "support/WindowLayout.h"

namespace vqtm::forms {
namespace {

// Looks at one window in one state.
using Look = std::function<void(const QWidget& window, const std::string& state)>;

class WindowLayoutTest : public test::FormsTest {
 protected:
  WindowLayoutTest() {
    // The program's folder as an installation has it: programs without a
    // dot in their names, libraries, databases, scripts and settings, more
    // of them than the picker has rows in sight, a data file without a dot,
    // and a folder of older copies.
    const std::pair<const char*, std::size_t> files[] = {
        {"VqtmDoorlock", 4834304}, {"cardprobe", 4833280},  {"tmcard", 412672},         {"HotelData", 1234567},
        {"libtmex.so", 3690496},   {"libvqtmdll.so", 2097152}, {"libvqtmexdll.so", 113664}, {"Client.sql", 671},
        {"LockDatabase.sql", 384}, {"Install.ini.in", 736},  {"20261215.LOG", 138},     {"vqtm_setup_folder", 912384},
    };
    for (const auto& [name, size] : files) WriteFile(install_.Dir() / name, size);
    std::filesystem::create_directory(backup_);
    WriteFile(backup_ / "lock-2026-12-14.db", 40960);
  }

  static void WriteFile(const std::filesystem::path& file, std::size_t size) {
    std::ofstream(file, std::ios::binary) << std::string(size, '\0');
  }

  // The options dialog's picker: opening, each type filter, another folder,
  // back and forward.
  void VisitPicker(const Look& look) {
    const QString folder = QString::fromStdString(install_.Dir().string());
    const QString backup = QString::fromStdString(backup_.string());
    auto listsEveryFile = [](const QStringList& names) { return names.contains(QStringLiteral("HotelData")); };
    auto listsDatabases = [](const QStringList& names) {
      return names.contains(QStringLiteral("Client.db")) && !names.contains(QStringLiteral("HotelData"));
    };
    auto listsBackups = [](const QStringList& names) { return names.contains(QStringLiteral("lock-2026-12-14.db")); };
    // Beside every control whole, the picker shows all of its detail columns.
    auto lookAtPicker = [&look](const QFileDialog& picker, const std::string& state) {
      look(picker, state);
      const QTreeView& details = *test::PickerDetails(picker);
      EXPECT_LE(details.header()->length(), details.viewport()->width()) << state << ": columns out of sight";
    };
    TOptionForm form;
    form.show();
    test::ModalScript script;
    script
        .Then("QFileDialog",
              [&](QWidget* window) {
                auto& picker = *qobject_cast<QFileDialog*>(window);
                test::GoToFolder(picker, folder);
                test::WaitForFit(picker, folder, listsDatabases);
                lookAtPicker(picker, "file picker at opening");

                test::StepFileType(picker, Qt::Key_Down);
                test::WaitForFit(picker, folder, listsEveryFile);
                lookAtPicker(picker, "file picker listing all files");
                test::StepFileType(picker, Qt::Key_Up);
                test::WaitForFit(picker, folder, listsDatabases);
                lookAtPicker(picker, "file picker listing database files again");

                test::StepFileType(picker, Qt::Key_Down);
                test::WaitForFit(picker, folder, listsEveryFile);
                QTreeView* details = test::PickerDetails(picker);
                const int row = static_cast<int>(test::ShownNames(*details).indexOf(QStringLiteral("backup")));
                ASSERT_GE(row, 0);
                const QRect backupRow = details->visualRect(details->model()->index(row, 0, details->rootIndex()));
                // The operator picks the folder and opens it.
                QTest::mouseClick(details->viewport(), Qt::LeftButton, {}, backupRow.center());
                test::Child<QDialogButtonBox>(picker, "buttonBox")->button(QDialogButtonBox::Open)->click();
                test::WaitForFit(picker, backup, listsBackups);
                lookAtPicker(picker, "file picker in another folder");
                test::Child<QToolButton>(picker, "backButton")->click();
                test::WaitForFit(picker, folder, listsEveryFile);
                lookAtPicker(picker, "file picker back in the program's folder");
                test::Child<QToolButton>(picker, "forwardButton")->click();
                test::WaitForFit(picker, backup, listsBackups);
                lookAtPicker(picker, "file picker forward in the other folder");
                picker.reject();
              })
        .Run([&] { test::Child<QAbstractButton>(form, "SelectBtn")->click(); });
  }

  void VisitDoorlockTestWindow(const Look& look) {
    TDoorlockTestForm form;
    form.show();
    look(form, "test window at opening");
    // Neither button shows a box with a card on the encoder: one would fail the test.
    test::ModalScript().Run([&] { test::Child<QAbstractButton>(form, "ReadCardBtn")->click(); });
    look(form, "test window after 读卡");
    test::ModalScript().Run([&] { test::Child<QAbstractButton>(form, "WriteCardBtn")->click(); });
    look(form, "test window after 写卡");
  }

  std::filesystem::path backup_ = install_.Dir() / "backup";
};

template <class Window>
void VisitOpening(const Look& look, const std::string& state) {
  Window window(nullptr);
  window.show();
  look(window, state);
}

struct WindowCase {
  const char* window;
  std::function<void(const Look&)> visit;
};

TEST_F(WindowLayoutTest, EveryWindowShowsEachControlWholeInsideItsParentAndApartFromTheOthers) {
  const WindowCase cases[] = {
      {"main window", [](const Look& look) { VisitOpening<TMainForm>(look, "main window"); }},
      {"options", [](const Look& look) { VisitOpening<TOptionForm>(look, "options"); }},
      {"file picker", [this](const Look& look) { VisitPicker(look); }},
      {"password prompt", [](const Look& look) { VisitOpening<TCheckPasswordForm>(look, "password prompt"); }},
      {"password change", [](const Look& look) { VisitOpening<TChangePasswordForm>(look, "password change"); }},
      {"test window", [this](const Look& look) { VisitDoorlockTestWindow(look); }},
      {"about box", [](const Look& look) { VisitOpening<TAboutForm>(look, "about box"); }},
      {"member test window", [](const Look& look) { VisitOpening<TMemberTestForm>(look, "member test window"); }},
  };
  for (const WindowCase& c : cases) {
    int looks = 0;
    c.visit([&](const QWidget& window, const std::string& state) {
      ++looks;
      const std::string faults = test::LayoutFaults(window);
      EXPECT_TRUE(faults.empty()) << state << ":" << faults;
    });
    EXPECT_GT(looks, 0) << c.window << " was never looked at";
  }
}

}  // namespace
}  // namespace vqtm::forms
