// The about box and the message boxes of a run without a display.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QPlainTextEdit>

#include "service/forms/FormsFixture.h"
#include "service/forms/AboutFormUnit.h"
#include "service/forms/MessageBoxes.h"

namespace vqtm::forms {
namespace {

class AboutFormTest : public test::FormsTest {
 protected:
  // Looks up the QLabel child with the given object name through test::Child and returns its text,
  // so each check below names the label it reads.
  static QString Label(const QWidget& form, const char* name) { return test::Child<QLabel>(form, name)->text(); }
};

TEST_F(AboutFormTest, ShowsTheInterfaceTheVersionAndTheInstallationsTexts) {
  // The section is added before TAboutForm is built because the labels are checked straight after
  // construction, with no refresh in between.
  AddInstallSection("[Service]\r\nCopyright=版权所有 (C) 2026 测试\r\nCompany=Testing Hotel Systems\r\n");
  TAboutForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("关于 ZandrikOstrel门锁接口"));
  EXPECT_EQ(Label(form, "lblAppTitle"), QStringLiteral("ZandrikOstrel门锁接口"));
  EXPECT_EQ(Label(form, "lblVersion"), QStringLiteral("版本 1.0.0.0"));
  EXPECT_EQ(Label(form, "lblCopyright"), QStringLiteral("版权所有 (C) 2026 测试"));
  EXPECT_EQ(Label(form, "lblCompany"), QStringLiteral("Testing Hotel Systems"));
  // The form's size and the image's pixmap size are compared exactly, so any change to the layout
  // or the picture has to be matched here.
  EXPECT_EQ(form.size(), QSize(413, 262));
  EXPECT_FALSE(test::Child<QLabel>(form, "Image1")->pixmap().isNull());
  EXPECT_EQ(test::Child<QLabel>(form, "Image1")->pixmap().size(), QSize(132, 238));
}

TEST_F(AboutFormTest, FollowsTheModeAndKeepsItsMemoEmptyAndClosed) {
  // The mode is set before the form is built; both the window title and the application label
  // follow it.
  core::InterfaceMode = core::kPoliceMode;
  TAboutForm form;
  EXPECT_EQ(form.windowTitle(), QStringLiteral("关于 ZandrikOstrel公安接口"));
  EXPECT_EQ(Label(form, "lblAppTitle"), QStringLiteral("ZandrikOstrel公安接口"));
  EXPECT_EQ(Label(form, "lblVersion"), QStringLiteral("版本 1.0.0.0"));
  EXPECT_EQ(Label(form, "lblCopyright"), "") << "an installation without the texts shows none";
  auto* memo = test::Child<QPlainTextEdit>(form, "mmo");
  EXPECT_TRUE(memo->toPlainText().isEmpty());
  EXPECT_FALSE(memo->isEnabled());
  EXPECT_EQ(test::Child<QAbstractButton>(form, "btnOK")->text(), QStringLiteral("确定(&O)"));
}

TEST_F(AboutFormTest, WithoutADisplayABoxGoesToStandardErrorAndTheRunGoesOn) {
  // (The main window's lines go to standard output then: MainFormTest.)
  SetHeadless(true);
  // Capture has to begin before either box is shown. GetCapturedStderr then ends the capture and
  // returns both messages.
  testing::internal::CaptureStderr();
  ShowHint(nullptr, QStringLiteral("密码错误 ！"), QMessageBox::Critical);
  ShowErrorBox(nullptr, QStringLiteral("Unable to write to /x/Option.ini"));
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("提示: 密码错误 ！\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("Unable to write to /x/Option.ini\n"), std::string::npos) << printed;
  // No modal widget is left active, which shows that a headless box never opens a window that
  // would block the run.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace vqtm::forms
