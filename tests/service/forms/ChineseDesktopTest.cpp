// What Qt shows on its own in the service's windows: its texts are Chinese
// like the windows', so are the dates, times and sizes it formats (while what
// the program answers and writes keeps its own formats), a password box shows
// a '*' for each character, and a message box shows its whole caption.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <memory>
#include <string>

#include "cardlib/tmex/vqtmexdll.h"
#include "platform/ini/IniFile.h"
#include "platform/text/DateTime.h"
#include "platform/widgets/FilePickerDetails.h"
#include "service/forms/ChangePasswordFormUnit.h"
#include "service/forms/FilePickerSteps.h"
#include "service/forms/CheckPasswordFormUnit.h"
#include "service/forms/FormsFixture.h"
#include "service/forms/MessageBoxes.h"
#include "service/forms/ModalScript.h"
#include "service/forms/OptionFormUnit.h"
#include "service/server/DoorlockRequests.h"
#include "service/server/LoopbackClient.h"
#include "service/server/ServiceStores.h"
#include "support/WindowChecks.h"

namespace vqtm::forms {
namespace {

using ChineseDesktopTest = test::FormsTest;

// Calls `open`, which shows one modal window of class `expected`, and hands
// that window to `look` as soon as it is up; `look` has to close it.
void LookAtModal(const char* expected, const std::function<void()>& open, const std::function<void(QWidget*)>& look) {
  test::ModalScript script;
  script.Then(expected, look).Run(open);
}

struct BoxCase {
  const char* what;
  std::function<void()> show;
  QString caption;
};

TEST_F(ChineseDesktopTest, TheServicesMessageBoxesHaveAChineseOkButtonAndTheirWholeCaption) {
  const BoxCase cases[] = {
      {"hint", [] { ShowHint(nullptr, QStringLiteral("密码错误 ！"), QMessageBox::Critical); }, kHintCaption},
      {"error box with a short text", [] { ShowErrorBox(nullptr, QStringLiteral("Invalid port 70000")); },
       QCoreApplication::applicationName()},
      {"box with a long caption", [] { ShowMessageBox(nullptr, QStringLiteral("ZandrikOstrel门锁接口"), "OK", {}); },
       QStringLiteral("ZandrikOstrel门锁接口")},
  };
  for (const BoxCase& c : cases) {
    LookAtModal("QMessageBox", c.show, [&](QWidget* window) {
      auto* box = qobject_cast<QMessageBox*>(window);
      ASSERT_NE(box, nullptr) << c.what;
      EXPECT_EQ(box->windowTitle(), c.caption) << c.what;
      EXPECT_EQ(box->button(QMessageBox::Ok)->text(), QStringLiteral("确定")) << c.what;
      EXPECT_TRUE(test::CaptionFits(*box))
          << c.what << ": " << box->width() << " px for a caption that needs " << test::CaptionRoomNeeded(*box);
      box->button(QMessageBox::Ok)->click();
    });
  }
}

TEST_F(ChineseDesktopTest, AWideBoxStaysAsWideAsItsText) {
  const QString text = QString(QStringLiteral("请重新启动程序,以启用设置的参数！")).repeated(3);
  int widthShown = 0;
  LookAtModal("QMessageBox", [&] { ShowHint(nullptr, text, QMessageBox::Information); },
              [&](QWidget* window) {
                widthShown = window->width();
                window->close();
              });
  QMessageBox plain(QMessageBox::Information, kHintCaption, text, QMessageBox::Ok);
  plain.show();
  EXPECT_EQ(widthShown, plain.width());
}

TEST_F(ChineseDesktopTest, TheOptionsDialogsFilePickerIsQtsOwnAndChinese) {
  TOptionForm form;
  LookAtModal("QFileDialog", [&] { test::Child<QAbstractButton>(form, "SelectBtn")->click(); },
              [](QWidget* window) {
                auto* picker = qobject_cast<QFileDialog*>(window);
                ASSERT_NE(picker, nullptr);
                auto* buttons = picker->findChild<QDialogButtonBox*>();
                ASSERT_NE(buttons, nullptr) << "not Qt's own file picker";
                EXPECT_EQ(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
                EXPECT_TRUE(buttons->button(QDialogButtonBox::Open)->text().startsWith(QStringLiteral("打开")))
                    << buttons->button(QDialogButtonBox::Open)->text().toStdString();
                EXPECT_TRUE(test::Child<QLabel>(*picker, "fileNameLabel")->text().startsWith(QStringLiteral("文件名称")));
                EXPECT_TRUE(test::Child<QLabel>(*picker, "lookInLabel")->text().startsWith(QStringLiteral("查找范围")));
                picker->reject();
              });
}

// The picker lists a file with its size and the time it was last written,
// as Qt formats them for the default locale, and names a folder's type in
// Chinese like every file's.
TEST_F(ChineseDesktopTest, TheFilePickerShowsSizesTimesAndFolderTypesInChinese) {
  const std::filesystem::path file = install_.Dir() / "lock-copy.db";
  const std::filesystem::path folder = install_.Dir() / "backup";
  std::ofstream(file, std::ios::binary) << std::string(500, 'x');
  std::filesystem::create_directory(folder);
  const QDateTime written(QDate(2026, 12, 16), QTime(12, 0, 0));
  {
    QFile handle(QString::fromStdString(file.string()));
    ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
    ASSERT_TRUE(handle.setFileTime(written, QFileDevice::FileModificationTime));
  }
  TOptionForm form;
  QString size;
  QString time;
  QString folderType;
  LookAtModal("QFileDialog", [&] { test::Child<QAbstractButton>(form, "SelectBtn")->click(); },
              [&](QWidget* window) {
                auto* picker = qobject_cast<QFileDialog*>(window);
                ASSERT_NE(picker, nullptr);
                auto* files = picker->findChild<QFileSystemModel*>();
                auto* details = test::Child<QTreeView>(*picker, "treeView");
                ASSERT_TRUE(files != nullptr && details != nullptr);
                // An entry's cells as the detail view gets them.
                auto shown = [&](const std::filesystem::path& entry, int column) {
                  QModelIndex cell = files->index(QString::fromStdString(entry.string()), column);
                  if (auto* proxy = qobject_cast<QAbstractProxyModel*>(details->model())) {
                    cell = proxy->mapFromSource(cell);
                  }
                  return details->model()->data(cell).toString();
                };
                size = shown(file, 1);
                time = shown(file, 3);
                folderType = shown(folder, 2);
                picker->reject();
              });
  EXPECT_EQ(size.toStdString(), "500 字节");
  EXPECT_EQ(time.toStdString(), "2026/12/16 12:00");
  EXPECT_EQ(folderType.toStdString(), "文件夹");
}

// The picker's detail view opens with each column as wide as its widest
// value, and with every column in sight: Qt sizes them for English samples,
// which the Chinese sizes, types and times in the Chinese font outgrow.
TEST_F(ChineseDesktopTest, TheFilePickerOpensWithEveryDetailColumnWholeAndInSight) {
  // The program's folder holds Client.db and lock.db.
  const QString folder = QString::fromStdString(install_.Dir().string());
  TOptionForm form;
  LookAtModal("QFileDialog", [&] { test::Child<QAbstractButton>(form, "SelectBtn")->click(); },
              [&](QWidget* window) {
                auto* picker = qobject_cast<QFileDialog*>(window);
                ASSERT_NE(picker, nullptr);
                QTreeView* details = test::PickerDetails(*picker);
                ASSERT_NE(details, nullptr);
                test::GoToFolder(*picker, folder);
                test::WaitForFit(*picker, folder, [](const QStringList& names) {
                  return names.contains("Client.db") && names.contains("lock.db");
                });

                const QAbstractItemModel& rows = *details->model();
                const QModelIndex root = details->rootIndex();
                // The room an item's text gets: the column less a margin on each side.
                const int margin = details->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, details) + 1;
                const int margins = 2 * margin;
                const QHeaderView& header = *details->header();
                for (int column = 1; column < header.count(); ++column) {
                  for (int row = 0; row < rows.rowCount(root); ++row) {
                    const QString text = rows.index(row, column, root).data().toString();
                    EXPECT_GE(header.sectionSize(column), details->fontMetrics().horizontalAdvance(text) + margins)
                        << "column " << column << ": " << text.toStdString();
                  }
                }
                EXPECT_LE(header.length(), details->viewport()->width());
                picker->reject();
              });
}

// Qt's locale is the windows' alone: under it, the reply, the card, the lock
// database, "Client.db", "Option.ini" and the log of a card issued through
// the main window's server keep the formats of their own.
TEST_F(ChineseDesktopTest, WhatTheProgramAnswersAndWritesKeepsItsOwnFormats) {
  ASSERT_EQ(QLocale().language(), QLocale::Chinese);
  ASSERT_EQ(QLocale().territory(), QLocale::China);
  ASSERT_EQ(QLocale().toString(QDate(2024, 3, 5), QLocale::LongFormat), QStringLiteral("2024年3月5日星期二"));
  text::ScopedClock clock([] { return text::EncodeDateTime(2024, 3, 5, 14, 30, 0); });
  sysOption_.UseNativeDoorlockDb = true;
  sysOption_.SaveDoorlockRecord = true;
  sysOption_.DelayMinutes = 10;
  sysOption_.DelayMinutes2 = 30;
  TMainForm form;

  const std::string request = test::IssueRequest({});
  EXPECT_EQ(test::LoopbackClient::Exchange(form.ServerPort(), request),
            test::DoorReply("200", "发卡成功", 240305000002));
  ASSERT_EQ(readtm(install_.Port()), 1);
  const std::string image = test::FileText(install_.CardImage());
  ASSERT_EQ(image.size(), 24u);
  EXPECT_EQ(image.substr(10, 5), std::string("\x24\x03\x05\x14\x20", 5)) << "start";
  EXPECT_EQ(image.substr(15, 5), std::string("\x24\x03\x07\x12\x30", 5)) << "end";
  EXPECT_EQ(install_.CardIds().at("1101"), "8");
  EXPECT_EQ(test::QueryRows(install_.ClientDb(), "select RoomNo, LastCheckInTime from T_Room"),
            (test::Rows{{"121101", "2024-03-05 14:20:00"}}));
  EXPECT_EQ(test::QueryRows(install_.ClientDb(),
                            "select CardNo, LastCheckInTime, CheckInTime, CheckOutTime, OpratingTime "
                            "from T_IssueCardRecord"),
            (test::Rows{{"240305000002", "2024-03-05 14:20:00", "2024-03-05 13:50:00", "2024-03-07 12:30:00",
                         "2024-03-05 14:30:00"}}));
  EXPECT_EQ(ini::IniFile(install_.OptionIni()).ReadString("DoorlockOption", "CurrentCardNo", ""), "2");
  // Every entry behind its "yyyy-mm-dd hh:nn:ss" stamp.
  EXPECT_EQ(test::ReadLogEntries(logFile_),
            (std::vector<std::string>{"收到消息: \r\n" + request, "执行操作->", "发卡成功,卡号为:240305000002",
                                      "新建房间121101", "房间(1101)发卡成功", "完成一次操作"}));
}

struct PasswordBoxCase {
  const char* box;
  std::function<std::unique_ptr<QWidget>()> makeDialog;
};

TEST_F(ChineseDesktopTest, EveryPasswordBoxShowsAStarForEachCharacterTyped) {
  const PasswordBoxCase cases[] = {
      {"edtPswd", [] { return std::make_unique<TCheckPasswordForm>(nullptr); }},
      {"edtPswd", [] { return std::make_unique<TChangePasswordForm>(nullptr); }},
      {"edtConfirmPswd", [] { return std::make_unique<TChangePasswordForm>(nullptr); }},
  };
  for (const PasswordBoxCase& c : cases) {
    const std::unique_ptr<QWidget> dialog = c.makeDialog();
    dialog->show();
    auto* box = test::Child<QLineEdit>(*dialog, c.box);
    ASSERT_NE(box, nullptr);
    const std::string where = dialog->objectName().toStdString() + "." + c.box;
    QTest::keyClicks(box, QStringLiteral("Ab c9"));
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, QStringLiteral("密"), Qt::NoModifier);
    EXPECT_EQ(box->text(), QStringLiteral("Ab c9密")) << where;
    EXPECT_EQ(box->displayText(), QStringLiteral("******")) << where;
    EXPECT_EQ(box->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, box), '*') << where;
  }
}

}  // namespace
}  // namespace vqtm::forms
