// The administrator password prompt and the password change dialog.
#include <gtest/gtest.h>
#include <sodium.h>

#include <QDialog>
#include <QLabel>

#include "service/forms/FormsFixture.h"
#include "service/forms/ModalScript.h"
#include "platform/ini/IniFile.h"
#include "service/forms/ChangePasswordFormUnit.h"
#include "service/forms/CheckPasswordFormUnit.h"

namespace vqtm::forms {
namespace {

using test::Again;
using test::ModalScript;

// The object names by which script steps find the prompt and the change dialog.
constexpr const char* kPrompt = "CheckPasswordForm";
constexpr const char* kChange = "ChangePasswordForm";

// The texts of the wrong-password box, the mismatch box and the success box, compared against what
// Boxes() records.
const QString kWrongPassword = QStringLiteral("密码错误 ！");
const QString kMismatch = QStringLiteral("您两次输入的密码不一致，请重新输入！");
const QString kChanged = QStringLiteral("管理员密码更改成功！");

class PasswordDialogsTest : public test::FormsTest {
 protected:
  // Reads SysOption/Password from the file on disk; "<absent>" stands for a missing key.
  std::string StoredPassword() const {
    return ini::IniFile(install_.OptionIni()).ReadString("SysOption", "Password", "<absent>");
  }
};

// Beside captions and sizes, the pixel size of each Image1 picture and the masked echo of the
// entry fields are pinned.
TEST_F(PasswordDialogsTest, BothDialogsHaveTheirCaptionsSizesAndPictures) {
  TCheckPasswordForm prompt(nullptr);
  EXPECT_EQ(prompt.windowTitle(), QStringLiteral("请输入管理员密码"));
  EXPECT_EQ(prompt.size(), QSize(306, 140));
  EXPECT_EQ(test::Child<QLabel>(prompt, "Image1")->pixmap().size(), QSize(32, 32));
  EXPECT_EQ(test::Child<QLineEdit>(prompt, "edtPswd")->echoMode(), QLineEdit::Password);
  TChangePasswordForm change(nullptr);
  EXPECT_EQ(change.windowTitle(), QStringLiteral("更改管理员密码"));
  EXPECT_EQ(change.size(), QSize(346, 163));
  EXPECT_EQ(test::Child<QLabel>(change, "Image1")->pixmap().size(), QSize(48, 48));
  EXPECT_EQ(test::Child<QLineEdit>(change, "edtConfirmPswd")->echoMode(), QLineEdit::Password);
}

struct EntryCase {
  const char* entry;
  bool accepted;
};

TEST_F(PasswordDialogsTest, PromptAcceptsThePasswordWithSurroundingBlanksButNotInAnotherCase) {
  // The fixture's password is matched by "Hotel": blanks around the entry are dropped, but case is
  // kept, an inner blank is not removed, and an empty entry is refused.
  const EntryCase cases[] = {
      {"Hotel", true}, {"  Hotel", true}, {"Hotel \t", true}, {" Hotel ", true},
      {"hotel", false}, {"HOTEL", false}, {"Hote l", false}, {"", false},
  };
  for (const EntryCase& c : cases) {
    ModalScript script;
    script.FillAndClick(kPrompt, {{"edtPswd", QString::fromUtf8(c.entry)}}, "btnOK");
    // A refused entry: the error box, then the prompt is given up.
    if (!c.accepted) script.AcceptBox().CloseWindow(Again(kPrompt));
    // An accepted entry closes the prompt on OK with no box, so its single step suffices.
    EXPECT_EQ(script.Run(CheckAdminPassword), c.accepted) << '"' << c.entry << '"';
    if (!c.accepted) {
      ASSERT_EQ(script.Boxes().size(), 1u) << c.entry;
      EXPECT_EQ(script.Boxes()[0].caption, kHintCaption);
      EXPECT_EQ(script.Boxes()[0].text, kWrongPassword);
      EXPECT_EQ(script.Boxes()[0].icon, QMessageBox::Critical);
    }
  }
}

TEST_F(PasswordDialogsTest, AfterAWrongEntryThePromptStaysOpenWithTheEntryAndTakesTheRightOne) {
  ModalScript script;
  QString keptEntry;
  bool promptStillShown = false;
  // "Hotel1" is refused; the Again step then finds the same prompt still visible with that entry
  // kept, and "Hotel" is accepted on the second OK.
  script.FillAndClick(kPrompt, {{"edtPswd", "Hotel1"}}, "btnOK")
      .AcceptBox()
      .Then(Again(kPrompt), [&](QWidget* prompt) {
        promptStillShown = prompt->isVisible();
        keptEntry = test::EditText(*prompt, "edtPswd");
        test::Child<QLineEdit>(*prompt, "edtPswd")->setText("Hotel");
        test::Child<QAbstractButton>(*prompt, "btnOK")->click();
      });
  EXPECT_TRUE(script.Run(CheckAdminPassword));
  EXPECT_TRUE(promptStillShown);
  EXPECT_EQ(keptEntry, "Hotel1");
}

// Cancel, reject (as Esc) and closing the window each answer false even with the right password
// typed.
TEST_F(PasswordDialogsTest, CancelEscapeAndTheCloseBoxAnswerFalse) {
  {
    ModalScript script;
    script.FillAndClick(kPrompt, {{"edtPswd", "Hotel"}}, "btnCancel");
    EXPECT_FALSE(script.Run(CheckAdminPassword));
  }
  {
    ModalScript script;
    script.Then(kPrompt, [](QWidget* prompt) {
      test::Child<QLineEdit>(*prompt, "edtPswd")->setText("Hotel");
      qobject_cast<QDialog*>(prompt)->reject();  // what Esc does
    });
    EXPECT_FALSE(script.Run(CheckAdminPassword));
  }
  {
    ModalScript script;
    script.Then(kPrompt, [](QWidget* prompt) {
      test::Child<QLineEdit>(*prompt, "edtPswd")->setText("Hotel");
      prompt->close();
    });
    EXPECT_FALSE(script.Run(CheckAdminPassword));
  }
}

TEST_F(PasswordDialogsTest, PromptAcceptsAPlainTextPasswordLeftByAnOlderInstallation) {
  // A password stored as plain text is still compared with case kept: "legacy" is refused with a
  // box, and "Legacy" is then accepted.
  UseOptionIni("[SysOption]\r\nPassword=Legacy\r\n");
  ModalScript script;
  script.FillAndClick(kPrompt, {{"edtPswd", "legacy"}}, "btnOK")
      .AcceptBox()
      .FillAndClick(Again(kPrompt), {{"edtPswd", "Legacy"}}, "btnOK");
  EXPECT_TRUE(script.Run(CheckAdminPassword));
}

TEST_F(PasswordDialogsTest, DifferingEntriesAreRefusedAndKeptInTheirBoxes) {
  ModalScript script;
  QString first, second;
  // "Anna" and "anna" differ only in case, so they count as differing; both stay in their boxes,
  // Cancel then leaves the password in force unchanged, and no option file is written.
  script.FillAndClick(kChange, {{"edtPswd", "Anna"}, {"edtConfirmPswd", "anna"}}, "btnOK")
      .AcceptBox()
      .Then(Again(kChange), [&](QWidget* dialog) {
        first = test::EditText(*dialog, "edtPswd");
        second = test::EditText(*dialog, "edtConfirmPswd");
        test::Child<QAbstractButton>(*dialog, "btnCancel")->click();
      })
      .Run(ShowChangePasswordDialog);
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].caption, kHintCaption);
  EXPECT_EQ(script.Boxes()[0].text, kMismatch);
  EXPECT_EQ(script.Boxes()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(first, "Anna");
  EXPECT_EQ(second, "anna");
  EXPECT_TRUE(sysOption_.CheckPassword(kAdminPassword));
  EXPECT_FALSE(std::filesystem::exists(install_.OptionIni()));
}

TEST_F(PasswordDialogsTest, EntriesThatDifferOnlyInBlanksAreEqualAndTheDigestOfTheBareTextIsStored) {
  {
    ModalScript script;
    // "  Anna " and "Anna\t" are equal once the blanks around them are dropped.
    script.FillAndClick(kChange, {{"edtPswd", "  Anna "}, {"edtConfirmPswd", "Anna\t"}}, "btnOK")
        .AcceptBox()
        .Run(ShowChangePasswordDialog);
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].text, kChanged);
    EXPECT_EQ(script.Boxes()[0].icon, QMessageBox::Information);
  }

  const std::string stored = StoredPassword();
  // The stored value is a libsodium argon2id string, and the plain text appears nowhere in it.
  EXPECT_TRUE(stored.starts_with("$argon2id$")) << stored;
  EXPECT_EQ(stored.find("Anna"), std::string::npos);
  // sodium_init returns 0, or 1 when already initialised, and -1 on failure, so >= 0 is the check
  // before verifying.
  ASSERT_GE(sodium_init(), 0);
  // crypto_pwhash_str_verify returns 0 on a match; 4 is the length of "Anna" and 7 that of "  Anna
  // ", so only the bare text was hashed.
  EXPECT_EQ(crypto_pwhash_str_verify(stored.c_str(), "Anna", 4), 0);
  EXPECT_NE(crypto_pwhash_str_verify(stored.c_str(), "  Anna ", 7), 0);
  EXPECT_EQ(stored, sysOption_.Password);

  ModalScript prompt;
  // After the change, the old password is refused with a box and "Anna" is then accepted.
  prompt.FillAndClick(kPrompt, {{"edtPswd", kAdminPassword}}, "btnOK")
      .AcceptBox()
      .FillAndClick(Again(kPrompt), {{"edtPswd", "Anna"}}, "btnOK");
  EXPECT_TRUE(prompt.Run(CheckAdminPassword));
}

TEST_F(PasswordDialogsTest, AnEmptyPasswordIsAcceptedAndThenOpensThePrompt) {
  {
    ModalScript script;
    // "  " and "" are equal after trimming, so an empty password is hashed and stored, and the
    // prompt then accepts an empty entry with no box.
    script.FillAndClick(kChange, {{"edtPswd", "  "}, {"edtConfirmPswd", ""}}, "btnOK")
        .AcceptBox()
        .Run(ShowChangePasswordDialog);
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].text, kChanged);
  }
  EXPECT_TRUE(StoredPassword().starts_with("$argon2id$"));

  ModalScript prompt;
  prompt.FillAndClick(kPrompt, {{"edtPswd", ""}}, "btnOK");
  EXPECT_TRUE(prompt.Run(CheckAdminPassword));
}

TEST_F(PasswordDialogsTest, APasswordChangeKeepsTheOtherSystemOptionsAsLoaded) {
  // The two port keys loaded from the file must still be there after the password is written.
  UseOptionIni("[SysOption]\r\nPolicePortNo=9001\r\nDoorlockPortNo=9002\r\n");
  sysOption_.SetPassword(kAdminPassword);
  ModalScript script;
  script.FillAndClick(kChange, {{"edtPswd", "Anna"}, {"edtConfirmPswd", "Anna"}}, "btnOK")
      .AcceptBox()
      .Run(ShowChangePasswordDialog);
  const ini::IniFile file(install_.OptionIni());
  EXPECT_EQ(file.ReadString("SysOption", "PolicePortNo", ""), "9001");
  EXPECT_EQ(file.ReadString("SysOption", "DoorlockPortNo", ""), "9002");
}

TEST_F(PasswordDialogsTest, AChangeTheFileRefusesIsReportedAndTheDialogStaysOpen) {
  UseOptionIni("[SysOption]\r\nPassword=Legacy\r\n");
  // A read-only file makes the write fail: the error box names the file, the dialog stays visible
  // for the Again step, the file's bytes stay as they were, and sysOption_ still takes "Anna".
  MakeReadOnly(install_.OptionIni());
  const std::string before = test::FileText(install_.OptionIni());
  ModalScript script;
  bool stillOpen = false;
  script.FillAndClick(kChange, {{"edtPswd", "Anna"}, {"edtConfirmPswd", "Anna"}}, "btnOK")
      .AcceptBox()
      .Then(Again(kChange), [&](QWidget* dialog) {
        stillOpen = dialog->isVisible();
        qobject_cast<QDialog*>(dialog)->reject();
      })
      .Run(ShowChangePasswordDialog);
  ASSERT_EQ(script.Boxes().size(), 1u);
  EXPECT_EQ(script.Boxes()[0].text.toStdString(), "Unable to write to " + install_.OptionIni().string());
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(test::FileText(install_.OptionIni()), before);
  // In force for the rest of the run; the file keeps the old one for the next.
  EXPECT_TRUE(sysOption_.CheckPassword("Anna"));
}

}  // namespace
}  // namespace vqtm::forms
