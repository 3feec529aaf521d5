// The options dialog: port and database file, saved to "Option.ini".
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>

#include "service/forms/FilePickerSteps.h"
#include "service/forms/FormsFixture.h"
#include "service/forms/ModalScript.h"
#include "platform/ini/IniFile.h"
#include "service/forms/OptionFormUnit.h"

namespace vqtm::forms {
namespace {

using test::ModalScript;

// The notice OK shows after a successful save; each port case compares its one recorded box
// against this text, and the read-only case expects a different text in its place.
const QString kRestart = QStringLiteral("请重新启动程序,以启用设置的参数！");

class OptionFormTest : public test::FormsTest {
 protected:
  // Reads the key from the DoorlockOption section of the file on disk, so a test can tell what was
  // written from what the in-memory option_ holds; "<absent>" comes back for a missing key, and no
  // expected value here equals it.
  std::string StoredValue(const char* key) const {
    return ini::IniFile(install_.OptionIni()).ReadString("DoorlockOption", key, "<absent>");
  }

  // Opens the file dialog with 选择.. and does `act` in it, which closes it.
  static void InTheFileDialog(TOptionForm& form, const std::function<void(QFileDialog&)>& act) {
    // One step, for the window named OpenDialog: Run clicks the select button, and the dialog that
    // this click opens is handed to the step; `act` has to close it so that the click, and with it
    // Run, can return.
    ModalScript script;
    script
        .Then("OpenDialog",
              [&](QWidget* w) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                // A failed ASSERT returns only from this lambda, not from the test, so `act` is
                // then skipped.
                ASSERT_NE(dialog, nullptr);
                act(*dialog);
              })
        .Run([&] { test::Child<QAbstractButton>(form, "SelectBtn")->click(); });
  }

  // Accepts the file dialog with `path` as its chosen file, the way an operator who typed it and
  // pressed Open would.
  static void PickInTheFileDialog(TOptionForm& form, const QString& path) {
    InTheFileDialog(form, [&](QFileDialog& dialog) {
      // What the operator types or clicks ends up in the dialog's file name box.
      test::Child<QLineEdit>(dialog, "fileNameEdit")->setText(path);
      // The dialog's own accept reads the file name box, so the text set above becomes the
      // selected file.
      QMetaObject::invokeMethod(&dialog, "accept");
    });
  }
};

// One port case: the stored PortName, the index and text the combo must show for it (-1 and empty
// when no item matches), and what OK must then save.
struct PortCase {
  const char* stored;
  int shownIndex;
  const char* shownText;
  const char* savedOnConfirm;
};

TEST_F(OptionFormTest, OpensWithTheStoredPortSelectedWithoutRegardToCaseAndStoresTheListsText) {
  // Matching ignores case, so "com2" selects index 1 and is saved as "COM2"; "COM7" and "COM10"
  // lie outside COM1 to COM6, and they and the empty name select nothing and save an empty name.
  const PortCase cases[] = {
      {"COM1", 0, "COM1", "COM1"}, {"com2", 1, "COM2", "COM2"}, {"Com6", 5, "COM6", "COM6"},
      {"COM7", -1, "", ""},        {"", -1, "", ""},            {"COM10", -1, "", ""},
  };
  for (const PortCase& c : cases) {
    // A fresh option file is written before each form is built, since the form takes its values
    // when constructed; the fixed DataBaseFile lets the path check hold in every case.
    UseOptionIni(std::string("[DoorlockOption]\r\nPortName=") + c.stored + "\r\nDataBaseFile=D:\\hotel.db\r\n");
    TOptionForm form;
    auto* ports = test::Child<QComboBox>(form, "PortNameCmb");
    ASSERT_NE(ports, nullptr);
    EXPECT_EQ(ports->currentIndex(), c.shownIndex) << c.stored;
    EXPECT_EQ(ports->currentText(), c.shownText) << c.stored;
    EXPECT_EQ(test::EditText(form, "DatabaseFileEdit"), "D:\\hotel.db");

    // A new script for each case, so Boxes() holds only the box this OK shows.
    ModalScript script;
    script.AcceptBox().Run([&] { test::Child<QAbstractButton>(form, "OKBtn")->click(); });
    EXPECT_EQ(StoredValue("PortName"), c.savedOnConfirm) << c.stored;
    // OK updates the in-memory options as well as the file.
    EXPECT_EQ(option_.PortName, c.savedOnConfirm) << c.stored;
    // ASSERT rather than EXPECT, so Boxes()[0] below is never read from an empty list.
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].caption, kHintCaption);
    EXPECT_EQ(script.Boxes()[0].text, kRestart);
    EXPECT_EQ(script.Boxes()[0].icon, QMessageBox::Information);
  }
}

// A non-editable combo means only these six names can ever be saved.
TEST_F(OptionFormTest, OffersExactlyTheSixPortsAndTakesNoTypedName) {
  TOptionForm form;
  auto* ports = test::Child<QComboBox>(form, "PortNameCmb");
  ASSERT_NE(ports, nullptr);
  EXPECT_FALSE(ports->isEditable());
  QStringList items;
  for (int i = 0; i < ports->count(); ++i) items << ports->itemText(i);
  EXPECT_EQ(items, QStringList({"COM1", "COM2", "COM3", "COM4", "COM5", "COM6"}));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("TM卡锁接口配置"));
  EXPECT_EQ(form.size(), QSize(313, 227));
}

TEST_F(OptionFormTest, ADatabasePathIsStoredAsTypedEvenWhenNoSuchFileExists) {
  TOptionForm form;
  // Index 3 is COM4.
  test::Child<QComboBox>(form, "PortNameCmb")->setCurrentIndex(3);
  test::Child<QLineEdit>(form, "DatabaseFileEdit")->setText(" /nowhere/lock db.db ");
  ModalScript script;
  script.AcceptBox().Run([&] { test::Child<QAbstractButton>(form, "OKBtn")->click(); });
  EXPECT_EQ(StoredValue("PortName"), "COM4");
  // Read back through ReadValue, the path comes without its outer blanks, while option_ keeps them
  // as typed; that no such file exists raises no box beyond the restart notice.
  EXPECT_EQ(ini::IniFile(install_.OptionIni()).ReadValue("DoorlockOption", "DataBaseFile"), "/nowhere/lock db.db");
  EXPECT_EQ(option_.DataBaseFile, " /nowhere/lock db.db ");
  EXPECT_EQ(script.Boxes().size(), 1u);
  EXPECT_FALSE(form.isVisible());
}

// No script is needed here: Cancel is expected to open no window, and the file's bytes and option_
// must stay as loaded despite the changed selection.
TEST_F(OptionFormTest, CancelStoresNothing) {
  UseOptionIni("[DoorlockOption]\r\nPortName=COM3\r\n");
  const std::string before = test::FileText(install_.OptionIni());
  TOptionForm form;
  test::Child<QComboBox>(form, "PortNameCmb")->setCurrentIndex(0);
  test::Child<QAbstractButton>(form, "CancelBtn")->click();
  EXPECT_EQ(test::FileText(install_.OptionIni()), before);
  EXPECT_EQ(option_.PortName, "COM3");
}

TEST_F(OptionFormTest, AReadOnlyOptionFileIsReportedTheFileStaysAndNoRestartIsAskedFor) {
  UseOptionIni("[DoorlockOption]\r\nPortName=COM3\r\nCurrentCardNo=41\r\n");
  // The file is read-only before the dialog opens, so the save on OK fails.
  MakeReadOnly(install_.OptionIni());
  const std::string before = test::FileText(install_.OptionIni());
  ModalScript script;
  // ShowOptionForm opens the dialog itself, so the script drives it: choose index 4 (COM5), press
  // OK, then accept the one box, which is the Critical write error and not the restart notice.
  script
      .Then("OptionForm",
            [](QWidget* dialog) {
              test::Child<QComboBox>(*dialog, "PortNameCmb")->setCurrentIndex(4);
              test::Child<QAbstractButton>(*dialog, "OKBtn")->click();
            })
      .AcceptBox()
      .Run(ShowOptionForm);  // returns only once the dialog has closed
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text.toStdString(), "Unable to write to " + install_.OptionIni().string());
  EXPECT_EQ(script.Boxes()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(test::FileText(install_.OptionIni()), before);
  // The run goes on with the new port.
  EXPECT_EQ(option_.PortName, "COM5");
}

// A rejected pick leaves the typed text and reveals the two name filters; an accepted pick
// replaces the text with the picked path.
TEST_F(OptionFormTest, ThePickedFileReplacesThePathAndACancelledPickChangesNothing) {
  const std::filesystem::path picked = install_.LockDb();
  TOptionForm form;
  test::Child<QLineEdit>(form, "DatabaseFileEdit")->setText("typed");
  QStringList filters;
  InTheFileDialog(form, [&](QFileDialog& dialog) {
    filters = dialog.nameFilters();
    dialog.reject();
  });
  EXPECT_EQ(test::EditText(form, "DatabaseFileEdit"), "typed");
  EXPECT_EQ(filters, QStringList({"Sybase DataBase(*.db)", QStringLiteral("所有文件(*.*)")}));
  PickInTheFileDialog(form, QString::fromStdString(picked.string()));
  EXPECT_EQ(test::EditText(form, "DatabaseFileEdit").toStdString(), picked.string());
}

// 所有文件(*.*) lists every file, also one without a dot in its name, and
// the database choice lists none but the ".db" files, also when the
// operator goes back to it.
TEST_F(OptionFormTest, AllFilesListsFilesWithoutADotAndTheDatabaseChoiceOnlyDatabaseFiles) {
  // A file with no dot and a .txt file beside the installation's databases give the two filters
  // something to tell apart.
  std::ofstream(install_.Dir() / "HotelData") << "rooms";
  std::ofstream(install_.Dir() / "notes.txt") << "notes";
  const QString folder = QString::fromStdString(install_.Dir().string());
  // Each predicate tells WaitForFit when the listing has caught up with a folder or filter change;
  // the file system model fills its list after the change, so a look at once could see the old
  // one.
  auto listsDatabases = [](const QStringList& names) { return names.contains("lock.db"); };
  auto listsEveryFile = [](const QStringList& names) { return names.contains("HotelData"); };
  auto onlyDatabases = [](const QStringList& files) {
    return std::all_of(files.begin(), files.end(), [](const QString& name) { return name.endsWith(".db"); });
  };
  TOptionForm form;
  InTheFileDialog(form, [&](QFileDialog& dialog) {
    test::GoToFolder(dialog, folder);
    test::WaitForFit(dialog, folder, listsDatabases);
    const QTreeView& details = *test::PickerDetails(dialog);
    QStringList files = test::ShownFiles(details);
    EXPECT_TRUE(files.contains("Client.db") && onlyDatabases(files)) << files.join(' ').toStdString();

    // Key_Down moves from the database filter to the all-files one, and Key_Up at 342 moves back.
    test::StepFileType(dialog, Qt::Key_Down);
    EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("所有文件(*.*)"));
    test::WaitForFit(dialog, folder, listsEveryFile);
    files = test::ShownFiles(details);
    for (const char* name : {"HotelData", "notes.txt", "lock.db", "Install.ini"}) {
      EXPECT_TRUE(files.contains(name)) << name << " missing from " << files.join(' ').toStdString();
    }

    test::StepFileType(dialog, Qt::Key_Up);
    EXPECT_EQ(dialog.selectedNameFilter(), QStringLiteral("Sybase DataBase(*.db)"));
    // Waits for HotelData to vanish rather than for a .db file to show, because .db files are
    // listed under both filters.
    test::WaitForFit(dialog, folder, [](const QStringList& names) { return !names.contains("HotelData"); });
    files = test::ShownFiles(details);
    EXPECT_TRUE(files.contains("lock.db") && onlyDatabases(files)) << files.join(' ').toStdString();
    dialog.reject();
  });
}

// The position of the first character the field shows at its left edge, as
// it is painted in the shown dialog.
int FirstCharacterShown(QLineEdit& field) {
  // Rendering the field settles the scroll offset that cursorPositionAt uses; the point is the
  // left content edge, halfway down, so 0 means the text's first character is in view.
  field.grab();
  return field.cursorPositionAt(QPoint(field.contentsRect().left(), field.height() / 2));
}

// A path longer than its field shows from its start, where it is stored and
// where it was picked.
TEST_F(OptionFormTest, ALongDatabasePathShowsItsStart) {
  // Three nested folders make the path wider than the field; the ASSERT_GT at 371 checks that,
  // since without it a first shown character of 0 would prove nothing.
  const std::filesystem::path deep =
      install_.Dir() / "lock-software-of-the-hotel" / "databases-kept-for-check" / "prefix";
  std::filesystem::create_directories(deep);
  std::filesystem::copy_file(install_.LockDb(), deep / "lock.db");
  const QString path = QString::fromStdString((deep / "lock.db").string());
  UseOptionIni("[DoorlockOption]\r\nDataBaseFile=" + (deep / "lock.db").string() + "\r\n");
  TOptionForm form;
  form.show();
  auto* field = test::Child<QLineEdit>(form, "DatabaseFileEdit");
  ASSERT_EQ(field->text(), path);
  ASSERT_GT(field->fontMetrics().horizontalAdvance(path), field->contentsRect().width());
  EXPECT_EQ(FirstCharacterShown(*field), 0) << "as stored";

  // "typed" replaces the stored path so that the pick has something to change back.
  field->setText("typed");
  PickInTheFileDialog(form, path);
  ASSERT_EQ(field->text(), path);
  EXPECT_EQ(FirstCharacterShown(*field), 0) << "as picked";
}

}  // namespace
}  // namespace vqtm::forms
