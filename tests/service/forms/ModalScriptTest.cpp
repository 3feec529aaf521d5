// The driver of the window tests: what it takes for a failure and that it
// never leaves a window hanging.
#include "service/forms/ModalScript.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <functional>
#include <string>
#include <vector>

namespace vqtm::test {
namespace {

// The failures that `body` reports, kept from the test's own result.
std::vector<std::string> FailuresOf(const std::function<void()>& body) {
  ::testing::TestPartResultArray results;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    body();
  }
  std::vector<std::string> failures;
  for (int i = 0; i < results.size(); ++i) {
    if (results.GetTestPartResult(i).failed()) failures.emplace_back(results.GetTestPartResult(i).message());
  }
  return failures;
}

bool Mentions(const std::vector<std::string>& failures, const std::string& text) {
  return failures.size() == 1 && failures[0].find(text) != std::string::npos;
}

void ShowBox(const char* name) {
  QMessageBox box(QMessageBox::Information, "caption", "text", QMessageBox::Ok);
  box.setObjectName(name);
  box.exec();
}

// A dialog whose OK shows a box; `accepts` decides whether OK then closes it.
// Before it accepts, OK lets the event loop run, so the driver's queued look
// falls due exactly while the box is gone and the dialog still open.
class BoxOverDialog : public QDialog {
 public:
  explicit BoxOverDialog(bool accepts) : accepts_(accepts) {
    setObjectName("BoxOverDialog");
    auto* ok = new QPushButton("OK", this);
    ok->setObjectName("OKBtn");
    (new QVBoxLayout(this))->addWidget(ok);
    connect(ok, &QPushButton::clicked, this, [this] {
      ShowBox("MessageBox");
      QCoreApplication::processEvents();
      if (accepts_) accept();
    });
  }

 private:
  bool accepts_;
};

TEST(ModalScriptTest, AWindowNoStepIsLeftForFailsAndIsGivenUp) {
  const auto failures = FailuresOf([] {
    ModalScript script;
    script.Run([] { ShowBox("Surprise"); });  // returns only because the box was given up
  });
  EXPECT_TRUE(Mentions(failures, "unexpected modal window Surprise (QMessageBox)")) << testing::PrintToString(failures);
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST(ModalScriptTest, AWindowOtherThanTheOneTheStepNamesFailsAndIsGivenUp) {
  bool stepRan = false;
  const auto failures = FailuresOf([&] {
    ModalScript script;
    script.CloseWindow("CheckPasswordForm").Then("QMessageBox", [&](QWidget*) { stepRan = true; });
    script.Run([] { ShowBox("MessageBox"); });
  });
  EXPECT_TRUE(Mentions(failures, "step 1 is for CheckPasswordForm, but the new window MessageBox (QMessageBox) opened"))
      << testing::PrintToString(failures);
  EXPECT_FALSE(stepRan) << "the rest of a failed script is dropped";
}

TEST(ModalScriptTest, AWindowLeftOpenAfterTheCallFailsAndIsClosed) {
  QDialog dialog;
  dialog.setObjectName("Leftover");
  dialog.setModal(true);
  const auto failures = FailuresOf([&] {
    ModalScript script;
    script.Run([&] { dialog.show(); });
  });
  EXPECT_TRUE(Mentions(failures, "modal window Leftover (QDialog) left open after the call returned"))
      << testing::PrintToString(failures);
  EXPECT_FALSE(dialog.isVisible());
}

TEST(ModalScriptTest, AStepWhoseWindowNeverCameFails) {
  const auto failures = FailuresOf([] {
    ModalScript script;
    script.AcceptBox().Run([] {});
  });
  EXPECT_TRUE(Mentions(failures, "1 step(s) never run; the first is for QMessageBox"))
      << testing::PrintToString(failures);
}

TEST(ModalScriptTest, AnAgainStepNeedsTheSameWindowNotANewOneOfTheSameName) {
  const auto failures = FailuresOf([] {
    ModalScript script;
    script.AcceptBox().AcceptBox();
    script.Then(Again("MessageBox"), [](QWidget* w) { w->close(); });
    script.Run([] {
      ShowBox("MessageBox");
      ShowBox("MessageBox");
      ShowBox("MessageBox");
    });
  });
  EXPECT_TRUE(Mentions(failures, "step 3 is for MessageBox again, but the new window MessageBox (QMessageBox) opened"))
      << testing::PrintToString(failures);
}

// The fault once seen under load: the dialog under a closed box, still open
// until its handler goes on, taken for a new window.
TEST(ModalScriptTest, ADialogInFrontAgainUnderItsClosedBoxIsNoNewWindow) {
  const auto failures = FailuresOf([] {
    ModalScript script;
    script.FillAndClick("BoxOverDialog", {}, "OKBtn").AcceptBox();
    BoxOverDialog dialog(true);
    EXPECT_EQ(script.Run([&] { return dialog.exec(); }), QDialog::Accepted);
  });
  EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
}

TEST(ModalScriptTest, AnAgainStepRunsOnTheSameDialogOnceItsHandlerIsDone) {
  BoxOverDialog dialog(false);
  QWidget* again = nullptr;
  const auto failures = FailuresOf([&] {
    ModalScript script;
    script.FillAndClick("BoxOverDialog", {}, "OKBtn")
        .AcceptBox()
        .Then(Again("BoxOverDialog"), [&](QWidget* w) {
          again = w;
          qobject_cast<QDialog*>(w)->reject();
        });
    EXPECT_EQ(script.Run([&] { return dialog.exec(); }), QDialog::Rejected);
  });
  EXPECT_TRUE(failures.empty()) << testing::PrintToString(failures);
  EXPECT_EQ(again, &dialog);
}

}  // namespace
}  // namespace vqtm::test
