// What Qt shows on its own in the service's windows: its texts are Chinese
// like the windows', a password box shows a '*' for each character, and a
// message box shows its whole caption.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <string>

#include "service/forms/ChangePasswordFormUnit.h"
#include "service/forms/CheckPasswordFormUnit.h"
#include "service/forms/FormsFixture.h"
#include "service/forms/MessageBoxes.h"
#include "service/forms/ModalScript.h"
#include "service/forms/OptionFormUnit.h"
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
