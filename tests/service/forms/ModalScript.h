// Answers the modal windows that the code under test opens, one step per
// window, the way an operator would, and checks that the call under test
// leaves none of them open.
//
// Each step names the window it is for, by object name or class name. A step
// is for a window the script has not handled before, or, written
// Again("Name"), for one it handled before that is in front again once the
// window over it has closed (a dialog under its message box). A new window
// that is not the one the next step names, or that no step is left for, fails
// the test and is given up; so is a window still open after the call returns,
// and a step whose window never came.
//
// The script looks at the windows only from a queued call, posted when a
// window is shown or hidden and after each step. Such a call runs when the
// code under test waits in an event loop for the operator, never in the middle
// of one of its handlers: a dialog whose OK handler accepts only after its
// message box returned is not in front between the two. Windows are told
// apart by identity, so a dialog in front again is never taken for a new one.
// A script still waiting after kLimit fails the test and gives up every
// window in front, or ends the event loops when none is, so that a fault
// never hangs the run.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace vqtm::test {

// What a step saw of a message box.
struct SeenBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// The window a step is for: its object name or its class name ("QMessageBox").
// A name alone means a window the script has not handled before.
struct ModalWindow {
  ModalWindow(const char* name) : name(name) {}  // NOLINT(google-explicit-constructor): reads as the name
  std::string name;
  bool again = false;
};

// A window the script handled before, in front again.
inline ModalWindow Again(const char* name) {
  ModalWindow window(name);
  window.again = true;
  return window;
}

class ModalScript {
 public:
  using Action = std::function<void(QWidget*)>;

  static constexpr std::chrono::seconds kLimit{60};

  ModalScript() : watcher_(*this) {
    qApp->installEventFilter(&watcher_);
    guard_.setSingleShot(true);
    guard_.setInterval(kLimit);
    QObject::connect(&guard_, &QTimer::timeout, &watcher_, [this] { GiveUpAfterTheLimit(); });
  }
  ~ModalScript() {
    qApp->removeEventFilter(&watcher_);
    EXPECT_TRUE(steps_.empty()) << steps_.size() << " step(s) never run: the script was never run";
  }
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  ModalScript& Then(ModalWindow window, Action action) {
    steps_.push_back({std::move(window), std::move(action)});
    return *this;
  }

  // A message box: its caption, text and icon are kept, then OK is pressed.
  ModalScript& AcceptBox() {
    return Then("QMessageBox", [this](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      boxes_.push_back({box->windowTitle(), box->text(), box->icon()});
      box->button(QMessageBox::Ok)->click();
    });
  }

  // A dialog: the named edit boxes get their texts, then the named button is clicked.
  ModalScript& FillAndClick(ModalWindow window, std::vector<std::pair<const char*, QString>> texts,
                            const char* button) {
    return Then(std::move(window), [texts = std::move(texts), button = std::string(button)](QWidget* w) {
      for (const auto& [name, text] : texts) {
        auto* edit = w->findChild<QLineEdit*>(name);
        ASSERT_NE(edit, nullptr) << name;
        edit->setText(text);
      }
      auto* target = w->findChild<QAbstractButton*>(QString::fromStdString(button));
      ASSERT_NE(target, nullptr) << button;
      target->click();
    });
  }

  // A dialog closed by its close box.
  ModalScript& CloseWindow(ModalWindow window) {
    return Then(std::move(window), [](QWidget* w) { w->close(); });
  }

  // Runs the call under test with the script answering its windows; once it
  // has returned, no modal window may be open and no step left. The call's
  // result.
  template <class Call>
  auto Run(Call&& call) {
    guard_.start();
    if constexpr (std::is_void_v<std::invoke_result_t<Call&>>) {
      call();
      Finish();
    } else {
      auto result = call();
      Finish();
      return result;
    }
  }

  // The message boxes seen so far.
  const std::vector<SeenBox>& Boxes() const { return boxes_; }

 private:
  struct Step {
    ModalWindow window;
    Action action;
  };

  // Wakes the script whenever a window appears or goes.
  class Watcher : public QObject {
   public:
    explicit Watcher(ModalScript& script) : script_(script) {}
    bool eventFilter(QObject* object, QEvent* event) override {
      const bool shownOrHidden = event->type() == QEvent::Show || event->type() == QEvent::Hide;
      if (shownOrHidden && object->isWidgetType() && static_cast<QWidget*>(object)->isWindow()) {
        script_.LookAgain();
      }
      return false;
    }

   private:
    ModalScript& script_;
  };

  void LookAgain() {
    if (lookPending_) return;
    lookPending_ = true;
    // Dropped with the watcher, should the script end first.
    QMetaObject::invokeMethod(&watcher_, [this] { Look(); }, Qt::QueuedConnection);
  }

  void Look() {
    lookPending_ = false;
    QWidget* front = FrontWindow();
    if (front == nullptr) return;
    if (abandoned_) {
      GiveUp(front);
      return;
    }
    if (Handled(front)) {
      // In front again: unless the next step is for it, the code under test
      // may still close it by itself.
      if (!steps_.empty() && steps_.front().window.again && Matches(front, steps_.front().window)) RunStep(front);
      return;
    }
    handled_.emplace_back(front);
    if (steps_.empty()) {
      ADD_FAILURE() << "unexpected modal window " << Describe(front);
      GiveUp(front);
      return;
    }
    const ModalWindow& expected = steps_.front().window;
    if (expected.again || !Matches(front, expected)) {
      ADD_FAILURE() << "step " << stepsRun_ + 1 << " is for " << Describe(expected) << ", but the new window "
                    << Describe(front) << " opened";
      Abandon();
      return;
    }
    RunStep(front);
  }

  void RunStep(QWidget* window) {
    Step step = std::move(steps_.front());
    steps_.pop_front();
    ++stepsRun_;
    const int failuresBefore = FailureCount();
    step.action(window);
    // A step that failed may have left its window open.
    if (FailureCount() > failuresBefore) Abandon();
    LookAgain();
  }

  void Finish() {
    guard_.stop();
    for (QWidget* left = FrontWindow(); left != nullptr;) {
      ADD_FAILURE() << "modal window " << Describe(left) << " left open after the call returned";
      GiveUp(left);
      QWidget* next = FrontWindow();
      left = next != left ? next : nullptr;
    }
    if (!steps_.empty()) {
      ADD_FAILURE() << steps_.size() << " step(s) never run; the first is for " << Describe(steps_.front().window);
      steps_.clear();
    }
  }

  void GiveUpAfterTheLimit() {
    QWidget* front = FrontWindow();
    ADD_FAILURE() << "still waiting after " << kLimit.count() << " s; in front: "
                  << (front != nullptr ? Describe(front) : std::string("no modal window")) << "; next step for: "
                  << (steps_.empty() ? std::string("none") : Describe(steps_.front().window));
    Abandon();
    // Nothing modal to give up: the call waits in an event loop of its own,
    // which only ending every event loop can bring back.
    if (front == nullptr) QCoreApplication::exit(1);
  }

  // Every window in front from now on is given up, one per look.
  void Abandon() {
    abandoned_ = true;
    steps_.clear();
    if (QWidget* front = FrontWindow()) GiveUp(front);
  }

  static void GiveUp(QWidget* window) {
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
      dialog->reject();
    } else {
      window->close();
    }
    if (window->isVisible()) window->hide();
  }

  static QWidget* FrontWindow() {
    QWidget* front = QApplication::activeModalWidget();
    return front != nullptr && front->isVisible() ? front : nullptr;
  }

  bool Handled(const QWidget* window) const {
    for (const QPointer<QWidget>& seen : handled_) {
      if (seen.data() == window) return true;
    }
    return false;
  }

  static bool Matches(const QWidget* window, const ModalWindow& expected) {
    return window->objectName().toStdString() == expected.name || window->inherits(expected.name.c_str());
  }

  static std::string Describe(const QWidget* window) {
    return window->objectName().toStdString() + " (" + window->metaObject()->className() + ")";
  }
  static std::string Describe(const ModalWindow& window) { return window.name + (window.again ? " again" : ""); }

  static int FailureCount() {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (test == nullptr) return 0;
    int failures = 0;
    for (int i = 0; i < test->result()->total_part_count(); ++i) {
      if (test->result()->GetTestPartResult(i).failed()) ++failures;
    }
    return failures;
  }

  Watcher watcher_;
  QTimer guard_;
  std::deque<Step> steps_;
  int stepsRun_ = 0;
  // Every window a step ran on or that was given up, by identity.
  std::vector<QPointer<QWidget>> handled_;
  bool lookPending_ = false;
  bool abandoned_ = false;
  std::vector<SeenBox> boxes_;
};

}  // namespace vqtm::test
