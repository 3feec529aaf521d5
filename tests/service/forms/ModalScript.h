// Answers the modal windows that the code under test opens, one step per
// window in the order they appear, the way an operator would.
//
// A step runs when a modal window is active that is not the one the previous
// step handled (a message box over a dialog, then the dialog again), so every
// step has to close its window or open another one. Each step runs from its
// own queued call, so a step that opens a further modal window does not hold
// up the polling. A script still waiting after kLimit fails the test and
// gives up the window in front, so that a fault never hangs the run.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vqtm::test {

// What a step saw of a message box.
struct SeenBox {
  QString caption;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
};

class ModalScript {
 public:
  using Step = std::function<void(QWidget*)>;

  static constexpr std::chrono::seconds kLimit{30};

  ModalScript() : deadline_(std::chrono::steady_clock::now() + kLimit) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }
  ~ModalScript() {
    timer_.stop();
    EXPECT_TRUE(steps_.empty()) << steps_.size() << " modal window(s) expected but never shown";
  }
  ModalScript(const ModalScript&) = delete;
  ModalScript& operator=(const ModalScript&) = delete;

  ModalScript& Then(Step step) {
    steps_.push_back(std::move(step));
    return *this;
  }

  // A message box: its caption, text and icon are kept, then OK is pressed.
  ModalScript& AcceptBox() {
    return Then([this](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (box == nullptr) {
        ADD_FAILURE() << "expected a message box, got " << w->metaObject()->className();
        w->close();
        return;
      }
      boxes_.push_back({box->windowTitle(), box->text(), box->icon()});
      box->button(QMessageBox::Ok)->click();
    });
  }

  // A dialog: the named edit boxes get their texts, then the named button is clicked.
  ModalScript& FillAndClick(std::vector<std::pair<const char*, QString>> texts, const char* button) {
    return Then([texts = std::move(texts), button = std::string(button)](QWidget* w) {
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
  ModalScript& CloseWindow() {
    return Then([](QWidget* w) { w->close(); });
  }

  // The message boxes seen so far.
  const std::vector<SeenBox>& Boxes() const { return boxes_; }
  bool Done() const { return steps_.empty() && !running_; }

 private:
  void Poll() {
    if (running_) return;
    QWidget* active = QApplication::activeModalWidget();
    if (active != nullptr && !steps_.empty() && std::chrono::steady_clock::now() > deadline_) {
      ADD_FAILURE() << "modal window " << active->objectName().toStdString() << " left unanswered";
      steps_.clear();
      if (auto* dialog = qobject_cast<QDialog*>(active)) dialog->reject();
      return;
    }
    if (active == nullptr || !active->isVisible() || active == last_.data()) return;
    if (steps_.empty()) {
      ADD_FAILURE() << "unexpected modal window " << active->objectName().toStdString();
      if (auto* dialog = qobject_cast<QDialog*>(active)) dialog->reject();
      last_ = active;
      return;
    }
    Step step = std::move(steps_.front());
    steps_.pop_front();
    last_ = active;
    running_ = true;
    QPointer<QWidget> target(active);
    QTimer::singleShot(0, [this, step = std::move(step), target] {
      running_ = false;
      if (target) step(target.data());
    });
  }

  QTimer timer_;
  std::chrono::steady_clock::time_point deadline_;
  std::deque<Step> steps_;
  QPointer<QWidget> last_;
  bool running_ = false;
  std::vector<SeenBox> boxes_;
};

}  // namespace vqtm::test
