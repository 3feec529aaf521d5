// The member-card test window over a test device: which channel each card
// kind gives, what the read and write buttons hand over and show, and what
// is left of the window when it is opened again.
#include "service/forms/MemberTestFormUnit.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <string>
#include <vector>

#include "service/device/BaseMemberUnit.h"
#include "service/forms/ModalScript.h"
#include "service/member/TestMember.h"

namespace vqtm::forms {
namespace {

using test::ModalScript;

// The first combo item and the design's current text. The cases below show that only this exact
// text gives channel -1. Every other text gives 11, even this text with a trailing blank or a
// prefix of it.
const QString kHotelCard = QStringLiteral("酒店会员卡");
// The second combo item. Choosing it gives channel 11, as any text other than kHotelCard does.
const QString kAllianceCard = QStringLiteral("Zandrik联盟卡");

using WriteCall = test::MemberWriteCall;
using ReadCall = test::MemberReadCall;
using test::TestMember;

// Types the text into the edit box as an input method commits it, the way
// Chinese text reaches a box from the keyboard.
void Type(QLineEdit* edit, const QString& text) {
  // A commit event goes through the box's input-method handling, so the text is inserted as typed
  // rather than set with setText. TypeChannel clears the box first so that the typed text replaces
  // the old one.
  QInputMethodEvent committed;
  committed.setCommitString(text);
  QApplication::sendEvent(edit, &committed);
}

// Looks a child up by object name. A missing child is recorded as a failure that names it, and
// null is returned.
template <class Widget>
Widget* Child(const QWidget& parent, const char* name) {
  auto* child = parent.findChild<Widget*>(QString::fromLatin1(name));
  EXPECT_NE(child, nullptr) << name;
  return child;
}

class MemberTestFormTest : public ::testing::Test {
 protected:
  // The form reaches its device through the global device::MemberDevice. So the global points at
  // this fixture's device for each test and is cleared afterwards, and no later test sees a
  // destroyed device.
  MemberTestFormTest() { device::MemberDevice = &device_; }
  ~MemberTestFormTest() override { device::MemberDevice = nullptr; }

  void Click(const char* button) { Child<QPushButton>(form_, button)->click(); }
  QLineEdit* Edit(const char* name) { return Child<QLineEdit>(form_, name); }
  QComboBox* ChannelCmb() { return Child<QComboBox>(form_, "ChannelCmb"); }
  // Replaces the combo box's text by typing, as an operator would.
  void TypeChannel(const QString& text) {
    ChannelCmb()->lineEdit()->clear();
    Type(ChannelCmb()->lineEdit(), text);
  }

  // Declared before form_, so the device is built before the window and destroyed after it.
  TestMember device_;
  TMemberTestForm form_;
};

struct ChannelCase {
  const char* name;
  // The channel expected in both the read and the write made after the choice.
  int item;       // the item selected, or -1 to type `typed`
  QString typed;
  int32_t channel;
};

// Google Test prints a parameter through PrintTo in failure messages; only the case name is
// printed.
void PrintTo(const ChannelCase& c, std::ostream* os) { *os << c.name; }

class ChannelCases : public MemberTestFormTest, public ::testing::WithParamInterface<ChannelCase> {
 protected:
  // Either selects an item by index or types text. The assertion confirms the typed text really is
  // the combo's current text, so a case stops there rather than showing up as a wrong channel.
  void Choose(const ChannelCase& c) {
    if (c.item >= 0) {
      ChannelCmb()->setCurrentIndex(c.item);
    } else {
      TypeChannel(c.typed);
      ASSERT_EQ(ChannelCmb()->currentText(), c.typed);
    }
  }
};

// One read and then one write, where the read always passes Flag false. MemberChannelFor is
// checked against the same text, so the free function and the buttons are held to the same
// channel.
TEST_P(ChannelCases, ReadAndWriteUseTheChannelOfTheComboText) {
  const ChannelCase& c = GetParam();
  Choose(c);
  Click("ReadCardBtn");
  Click("WriteCardBtn");
  EXPECT_EQ(device_.reads, (std::vector<ReadCall>{{false, c.channel}}));
  ASSERT_EQ(device_.writes.size(), 1u);
  EXPECT_EQ(device_.writes[0].Channel, c.channel);
  EXPECT_EQ(MemberChannelFor(ChannelCmb()->currentText()), c.channel);
}

// For example, TypedHotelCardWithBlank appends a blank, so the text differs from kHotelCard and
// gives 11. TypedNothing clears the box and types nothing, so the empty text also gives 11. The
// lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Channels, ChannelCases,
    ::testing::Values(ChannelCase{"DesignValue", 0, {}, -1},
                      ChannelCase{"HotelCardItem", 0, {}, -1},
                      ChannelCase{"AllianceCardItem", 1, {}, 11},
                      ChannelCase{"TypedHotelCard", -1, kHotelCard, -1},
                      ChannelCase{"TypedOtherText", -1, QStringLiteral("储值卡"), 11},
                      ChannelCase{"TypedHotelCardWithBlank", -1, kHotelCard + QLatin1Char(' '), 11},
                      ChannelCase{"TypedPrefixOfHotelCard", -1, QStringLiteral("酒店"), 11},
                      ChannelCase{"TypedNothing", -1, QString(), 11}),
    [](const auto& info) { return std::string(info.param.name); });

// Item 1 gives 11, item 0 gives -1 again, and typed "x" gives 11. The channel follows the current
// text at each click and does not keep an earlier choice.
TEST_F(MemberTestFormTest, SwitchingBackToTheHotelCardGivesItsChannelAgain) {
  ChannelCmb()->setCurrentIndex(1);
  Click("ReadCardBtn");
  ChannelCmb()->setCurrentIndex(0);
  Click("ReadCardBtn");
  TypeChannel(QStringLiteral("x"));
  Click("ReadCardBtn");
  EXPECT_EQ(device_.reads, (std::vector<ReadCall>{{false, 11}, {false, -1}, {false, 11}}));
}

// The read shows the texts exactly as the device gave them, whatever its answer.
TEST_F(MemberTestFormTest, ReadShowsTheCardNumberAndPasswordUnfiltered) {
  // For both device answers, the card number is changed so that the box must show exactly what the
  // device handed back. "old" is put in first, so a read that left the box as it was would fail.
  // The password stays at its MemberCardTexts default.
  for (const bool answer : {true, false}) {
    device_.readAnswer = answer;
    device_.card.CardNo = answer ? "NO. 88-1234" : "会员 7";
    Edit("CardNoEdit")->setText(QStringLiteral("old"));
    Click("ReadCardBtn");
    EXPECT_EQ(Edit("CardNoEdit")->text(), QString::fromStdString(device_.card.CardNo));
    EXPECT_EQ(Edit("PasswordEdit")->text(), QStringLiteral("Pw-7f3k"));
  }
}

TEST_F(MemberTestFormTest, ReadThatHandsBackNothingEmptiesBothBoxes) {
  // With handBack false, the device leaves the output strings untouched. Both boxes end empty
  // rather than "old", so the form's strings start empty before the read.
  device_.handBack = false;
  Edit("CardNoEdit")->setText(QStringLiteral("old"));
  Edit("PasswordEdit")->setText(QStringLiteral("old"));
  Click("ReadCardBtn");
  EXPECT_EQ(Edit("CardNoEdit")->text(), QString());
  EXPECT_EQ(Edit("PasswordEdit")->text(), QString());
}

// The first write, with an empty box, hands over an empty card number. The password box is never
// handed to the write. The other three texts are empty, and the channel is -1 because the combo
// keeps its design text.
TEST_F(MemberTestFormTest, WriteHandsOverTheTypedCardNumberAndThreeEmptyTexts) {
  Click("WriteCardBtn");
  Type(Edit("CardNoEdit"), QStringLiteral("会员 A-1"));
  Edit("PasswordEdit")->setText(QStringLiteral("not written"));
  Click("WriteCardBtn");
  EXPECT_EQ(device_.writes, (std::vector<WriteCall>{{"", "", "", "", -1}, {"会员 A-1", "", "", "", -1}}));
  EXPECT_EQ(Edit("CardNoEdit")->text(), QStringLiteral("会员 A-1")) << "a write changes nothing in the window";
}

TEST_F(MemberTestFormTest, PortAndBeepButtonsCallTheirOperations) {
  Click("OpenPortBtn");
  Click("beepBtn");
  Click("ClosePortBtn");
  // calls records every device operation, so its order shows each button reached only its own
  // operation.
  EXPECT_EQ(device_.calls, (std::vector<std::string>{"OpenPort", "Beep", "ClosePort"}));
}

TEST_F(MemberTestFormTest, WithoutADeviceTheButtonsDoNothing) {
  // Only the global is cleared; device_ still exists, and its empty call record shows no button
  // reached it.
  device::MemberDevice = nullptr;
  for (const char* button : {"OpenPortBtn", "beepBtn", "ClosePortBtn", "ReadCardBtn", "WriteCardBtn"}) Click(button);
  EXPECT_TRUE(device_.calls.empty());
}

TEST_F(MemberTestFormTest, DeviceErrorIsShownInTheErrorBoxAndTheWindowStays) {
  device_.beepThrows = true;
  // The form is shown first so that its visibility after the error can be checked. ModalScript
  // accepts the one message box that appears.
  form_.show();
  ModalScript script;
  script.AcceptBox().Run([&] { Click("beepBtn"); });
  ASSERT_EQ(script.Boxes().size(), 1u);
  // The box holds the exception's own text with a critical icon, so the error is caught in the
  // form, not passed out of the click.
  EXPECT_EQ(script.Boxes()[0].text, QStringLiteral("读卡器没有响应"));
  EXPECT_EQ(script.Boxes()[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(form_.isVisible());
}

TEST_F(MemberTestFormTest, DesignValues) {
  EXPECT_EQ(form_.windowTitle(), QStringLiteral("测试"));
  EXPECT_EQ(form_.size(), QSize(441, 311));
  EXPECT_EQ(ChannelCmb()->count(), 2);
  EXPECT_EQ(ChannelCmb()->itemText(0), kHotelCard);
  EXPECT_EQ(ChannelCmb()->itemText(1), kAllianceCard);
  EXPECT_EQ(ChannelCmb()->currentText(), kHotelCard);
  EXPECT_TRUE(ChannelCmb()->isEditable());
  // One child's object name, its geometry relative to the form, and its shown text.
  struct Place {
    const char* name;
    QRect geometry;
    QString text;
  };
  const std::vector<Place> places{
      {"OpenPortBtn", {24, 16, 75, 25}, QStringLiteral("打开串口")},
      {"beepBtn", {160, 16, 75, 25}, QStringLiteral("Beep")},
      {"ClosePortBtn", {296, 16, 75, 25}, QStringLiteral("关闭串口")},
      {"ReadCardBtn", {118, 221, 75, 25}, QStringLiteral("读卡")},
      {"WriteCardBtn", {238, 221, 75, 25}, QStringLiteral("写卡")},
      {"Label3", {94, 83, 32, 13}, QStringLiteral("类型")},
      {"Label1", {94, 133, 24, 13}, QStringLiteral("卡号")},
      {"Label2", {94, 173, 27, 13}, QStringLiteral("密码:")},
      {"CardNoEdit", {150, 125, 169, 21}, QString()},
      {"PasswordEdit", {150, 165, 169, 21}, QString()},
      {"ChannelCmb", {150, 77, 169, 21}, kHotelCard}};
  for (const Place& place : places) {
    QWidget* widget = Child<QWidget>(form_, place.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->geometry(), place.geometry) << place.name;
    // The text is read according to the widget's kind and stays empty for a widget of none of
    // these kinds.
    QString text;
    if (auto* button = qobject_cast<QPushButton*>(widget)) text = button->text();
    if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget)) text = edit->text();
    if (auto* combo = qobject_cast<QComboBox*>(widget)) text = combo->currentText();
    EXPECT_EQ(text, place.text) << place.name;
  }
}

// Each opening is a new window with the design values; the window is freed
// when it closes.
TEST(ShowMemberTestForm, OpensModallyAndStartsAfreshEachTime) {
  TestMember device;
  // This test has no fixture, so it points the global at its own device and clears it before
  // checking.
  device::MemberDevice = &device;
  std::vector<QString> seen;
  ModalScript script;
  // Each step runs when a window named "MemberTestForm" appears. The first step changes the
  // channel, types a card number, writes and closes. The second step reads what the next window
  // starts with.
  script
      .Then("MemberTestForm", [&](QWidget* w) {
        seen.push_back(w->windowTitle());
        w->findChild<QComboBox*>(QStringLiteral("ChannelCmb"))->setCurrentIndex(1);
        w->findChild<QLineEdit*>(QStringLiteral("CardNoEdit"))->setText(QStringLiteral("A1"));
        w->findChild<QPushButton*>(QStringLiteral("WriteCardBtn"))->click();
        w->close();
      })
      .Then("MemberTestForm", [&](QWidget* w) {
        seen.push_back(w->findChild<QComboBox*>(QStringLiteral("ChannelCmb"))->currentText());
        seen.push_back(w->findChild<QLineEdit*>(QStringLiteral("CardNoEdit"))->text());
        seen.push_back(w->findChild<QLineEdit*>(QStringLiteral("PasswordEdit"))->text());
        w->close();
      });
  // The script closes each window, which lets each call return, so the two calls open two windows
  // in turn.
  script.Run([] {
    ShowMemberTestForm();
    ShowMemberTestForm();
  });
  device::MemberDevice = nullptr;
  // The second window shows kHotelCard and empty boxes, so nothing of the first window carried
  // over. The single write holds "A1" on channel 11 from item 1.
  EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("测试"), kHotelCard, QString(), QString()}));
  EXPECT_EQ(device.writes, (std::vector<WriteCall>{{"A1", "", "", "", 11}}));
  // No top-level widget remains, so both windows were deleted when they closed.
  EXPECT_EQ(QApplication::topLevelWidgets().count(), 0) << "the window is freed when it closes";
}

}  // namespace
}  // namespace vqtm::forms
