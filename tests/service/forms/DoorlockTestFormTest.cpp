// The door-lock test window over the real card-encoder device, the virtual
// encoder and the service's own database.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <limits>

#include "service/forms/FormsFixture.h"
#include "service/forms/ModalScript.h"
#include "platform/ini/IniFile.h"
#include "platform/text/DateTime.h"
#include "service/forms/DoorlockTestFormUnit.h"
#include "service/server/ServiceStores.h"

namespace vqtm::forms {
namespace {

using test::ModalScript;
using test::QueryRows;
using test::Rows;
using text::EncodeDateTime;

// Fixture for the door-lock test window. It wraps the form's buttons and edits by object name and
// reads back Client.db, Option.ini and the encoder that a click changed.
class DoorlockTestFormTest : public test::FormsTest {
 protected:
  void Click(const char* button) { test::Child<QAbstractButton>(form_, button)->click(); }
  void Type(const char* edit, const QString& text) { test::Child<QLineEdit>(form_, edit)->setText(text); }
  QString Shown(const char* edit) { return test::EditText(form_, edit); }

  // The card on the encoder, as the read button shows it.
  QString ReadCardNo() {
    // The edit is cleared first, so a value left over from earlier cannot pass for the result of
    // the read.
    Type("CardNoTxt", "");
    Click("ReadCardBtn");
    return Shown("CardNoTxt");
  }

  // Rows are ordered by Id, so a comparison follows the order in which the records were inserted.
  Rows IssueRecords() {
    return QueryRows(install_.ClientDb(),
                     "select RegisterId, CardNo, RoomNo, CardType, LastCheckInTime, CheckInTime, CheckOutTime, "
                     "IsCopy, GuestName from T_IssueCardRecord order by Id");
  }
  Rows Rooms() { return QueryRows(install_.ClientDb(), "select RoomNo, LastCheckInTime from T_Room"); }
  std::string StoredCardSerial() {
    // "<absent>" is returned when CurrentCardNo is missing, which tells a serial never stored
    // apart from any stored serial.
    return ini::IniFile(install_.OptionIni()).ReadString("DoorlockOption", "CurrentCardNo", "<absent>");
  }

  // Every test runs at a fixed moment.
  text::ScopedClock clock_{[] { return EncodeDateTime(2026, 12, 13, 23, 30, 15); }};
  // Members are built in the order they are declared, so clock_ exists before form_ and the form's
  // opening times come from the fixed moment.
  TDoorlockTestForm form_;
};

struct OpeningCase {
  text::TDateTime now;
  const char* checkIn;
  const char* checkOut;
};

// On opening, check-in is one hour before now and check-out is two days after. The second case
// crosses a year (2027-01-01 00:20 gives 2026-12-31 23:20). The third crosses leap February
// (2028-02-28 plus two days gives 2028-03-01).
TEST_F(DoorlockTestFormTest, EachOpeningShowsFreshTimesAndTheDesignRoom) {
  const OpeningCase cases[] = {
      {EncodeDateTime(2026, 12, 13, 23, 30, 15), "2026-12-13 22:30:15", "2026-12-15 23:30:15"},
      {EncodeDateTime(2027, 1, 1, 0, 20, 0), "2026-12-31 23:20:00", "2027-01-03 00:20:00"},
      {EncodeDateTime(2028, 2, 28, 9, 5, 59), "2028-02-28 08:05:59", "2028-03-01 09:05:59"},
  };
  for (const OpeningCase& c : cases) {
    // Each case builds its own clock and form inside the loop, so each form reads that case's
    // moment.
    text::ScopedClock at([&] { return c.now; });
    TDoorlockTestForm form;
    EXPECT_EQ(test::EditText(form, "CheckInDateTimeTxt"), c.checkIn);
    EXPECT_EQ(test::EditText(form, "CheckOutDateTimeTxt"), c.checkOut);
    EXPECT_EQ(test::EditText(form, "RoomBuildingCodeTxt"), "00");
    EXPECT_EQ(test::EditText(form, "RoomFloorCodeTxt"), "01");
    EXPECT_EQ(test::EditText(form, "RoomNoTxt"), "01");
    EXPECT_EQ(test::EditText(form, "CardNoTxt"), "");
    EXPECT_FALSE(test::Child<QCheckBox>(form, "IsCopyCheckBox")->isChecked());
  }
  EXPECT_EQ(form_.windowTitle(), QStringLiteral("测试"));
  EXPECT_EQ(form_.size(), QSize(599, 394));
}

// Without the native database, the typed check-in is both LastCheckInTime and CheckInTime. The
// card number is the start as yymmdd followed by the serial padded to six digits, so 2031-05-06
// with serial 2 gives 310506000002.
TEST_F(DoorlockTestFormTest, AWriteReachesTheEncoderTheLockDatabaseAndClientDbWithTheTypedTimes) {
  sysOption_.SaveDoorlockRecord = true;
  Type("CheckInDateTimeTxt", "2031-05-06 07:08:09");
  Type("CheckOutDateTimeTxt", "2031-05-08 12:00:00");
  Click("WriteCardBtn");

  EXPECT_EQ(Shown("CardNoTxt"), "") << "a write shows nothing";
  EXPECT_EQ(ReadCardNo(), "310506000002");
  EXPECT_EQ(StoredCardSerial(), "2");
  // The new card gets id 42, while the copy test further down keeps the room's current 41.
  EXPECT_EQ(install_.CardIds().at("01"), "42");
  // RoomNo 000101 joins the building 00, the floor 01 and the room 01 from the form's default
  // edits.
  EXPECT_EQ(IssueRecords(), (Rows{{"", "310506000002", "000101", "1", "2031-05-06 07:08:09", "2031-05-06 07:08:09",
                                   "2031-05-08 12:00:00", "0", "Test"}}));
  EXPECT_TRUE(Rooms().empty()) << "the room's time is kept only with the native database on";
  const auto log = test::ReadLogEntries(logFile_);
  EXPECT_NE(std::find(log.begin(), log.end(), "发卡成功,卡号为:310506000002"), log.end());
}

// The building code is cleared, so the room is 0101. The start is now less DelayMinutes: 23:30:15
// less 45 minutes gives 22:45:15, which is also the card number's date. DelayMinutes2 leaves the
// typed check-out as it is.
TEST_F(DoorlockTestFormTest, WithTheNativeDatabaseANewCardStartsNowLessTheDelayAndTheRoomIsKept) {
  sysOption_.UseNativeDoorlockDb = true;
  sysOption_.SaveDoorlockRecord = true;
  sysOption_.DelayMinutes = 45;
  sysOption_.DelayMinutes2 = 600;
  Type("RoomBuildingCodeTxt", "");
  Type("CheckInDateTimeTxt", "2031-05-06 07:08:09");
  Type("CheckOutDateTimeTxt", "2031-05-08 12:00:00");
  Click("WriteCardBtn");

  EXPECT_EQ(ReadCardNo(), "261213000002");
  EXPECT_EQ(Rooms(), (Rows{{"0101", "2026-12-13 22:45:15"}}));
  // The typed check-in reaches only the record; the check-out is not shifted.
  EXPECT_EQ(IssueRecords(), (Rows{{"", "261213000002", "0101", "1", "2026-12-13 22:45:15", "2031-05-06 07:08:09",
                                   "2031-05-08 12:00:00", "0", "Test"}}));
}

// The delay comes from the options file and may hold any 32-bit number; the
// most negative one moves the start that far later.
TEST_F(DoorlockTestFormTest, TheMostNegativeDelayMovesTheStartLaterWithoutOverflow) {
  sysOption_.UseNativeDoorlockDb = true;
  sysOption_.DelayMinutes = std::numeric_limits<int32_t>::min();
  test::Child<QCheckBox>(form_, "IsCopyCheckBox")->setChecked(true);
  Click("WriteCardBtn");

  // Taking away INT32_MIN minutes means adding 2^31 minutes. The expected value uses int64_t
  // because 2^31 does not fit in int32_t.
  const text::TDateTime start = text::IncMinute(EncodeDateTime(2026, 12, 13, 23, 30, 15), int64_t{1} << 31);
  EXPECT_EQ(Rooms(), (Rows{{"000101", text::FormatDateTime("yyyy-mm-dd hh:nn:ss", start)}}));
}

// 23:30:15 less 10 minutes gives 23:20:15, and the unknown room is added with that start.
TEST_F(DoorlockTestFormTest, ACopyForARoomNeverSeenStartsNowLessTheDelayAndAddsTheRoom) {
  sysOption_.UseNativeDoorlockDb = true;
  sysOption_.DelayMinutes = 10;
  test::Child<QCheckBox>(form_, "IsCopyCheckBox")->setChecked(true);
  Click("WriteCardBtn");

  EXPECT_EQ(ReadCardNo(), "261213000002");
  EXPECT_EQ(Rooms(), (Rows{{"000101", "2026-12-13 23:20:15"}}));
  // SaveDoorlockRecord is left unset here, so no issue record is written.
  EXPECT_TRUE(IssueRecords().empty()) << "records are kept only when asked for";
  EXPECT_EQ(install_.CardIds().at("01"), "41") << "a copy carries the room's current card id";
  const auto log = test::ReadLogEntries(logFile_);
  EXPECT_NE(std::find(log.begin(), log.end(), "新建房间000101"), log.end());
}

TEST_F(DoorlockTestFormTest, ACopyStartsWhenTheRoomsCurrentCardStarted) {
  sysOption_.UseNativeDoorlockDb = true;
  // The room already exists with a start of 2026-12-01 14:00. The copy reuses that start, which
  // shows in the card number 261201000002.
  records_.AddRoom("000101", EncodeDateTime(2026, 12, 1, 14, 0, 0));
  test::Child<QCheckBox>(form_, "IsCopyCheckBox")->setChecked(true);
  Click("WriteCardBtn");
  EXPECT_EQ(ReadCardNo(), "261201000002");
  EXPECT_EQ(Rooms(), (Rows{{"000101", "2026-12-01 14:00:00"}}));
}

// With the encoder removed, the write fails. The record still stores the serial alone, "2", with
// no date in front.
TEST_F(DoorlockTestFormTest, ARefusedWriteIsStillRecordedWithTheBareSerial) {
  sysOption_.SaveDoorlockRecord = true;
  sysOption_.UseNativeDoorlockDb = true;
  encoder_.Remove();
  Click("WriteCardBtn");
  const Rows records = IssueRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0][1], "2");
  EXPECT_TRUE(Rooms().empty()) << "a failed write does not move the room's time";
}

TEST_F(DoorlockTestFormTest, AFailedReadShowsZero) {
  encoder_.Remove();
  Type("CardNoTxt", "123");
  // The failed read replaces the typed 123 with "0".
  Click("ReadCardBtn");
  EXPECT_EQ(Shown("CardNoTxt"), "0");
}

TEST_F(DoorlockTestFormTest, AnUnreadableTimeIsReportedBeforeTheDeviceOrTheDatabaseIsTouched) {
  sysOption_.SaveDoorlockRecord = true;
  const std::string cardBefore = test::FileText(install_.EncoderState());
  // The cases are an impossible date (February 30), words and an empty edit. Each one must raise
  // exactly one critical box that quotes the input.
  for (const char* bad : {"2031-02-30 07:08:09", "tomorrow", ""}) {
    Type("CheckInDateTimeTxt", bad);
    ModalScript script;
    // AcceptBox closes each box, so the click returns and the loop can go on.
    script.AcceptBox().Run([&] { Click("WriteCardBtn"); });
    ASSERT_EQ(script.Boxes().size(), 1u) << bad;
    EXPECT_EQ(script.Boxes()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(script.Boxes()[0].text.contains(QString::fromUtf8(bad))) << script.Boxes()[0].text.toStdString();
  }
  EXPECT_TRUE(IssueRecords().empty());
  // No serial stored shows that the rejected writes never used one up. The unchanged encoder state
  // shows the device was not written.
  EXPECT_EQ(StoredCardSerial(), "<absent>");
  EXPECT_EQ(test::FileText(install_.EncoderState()), cardBefore);
}

// With the native database on, the card starts now less DelayMinutes; the
// largest delay puts that before the year 1, which neither the card nor
// "Client.db" can hold. The write is reported like an unreadable time.
TEST_F(DoorlockTestFormTest, AStartBeyondTheYearsACardHoldsIsReportedAndChangesNothing) {
  sysOption_.UseNativeDoorlockDb = true;
  sysOption_.SaveDoorlockRecord = true;
  // INT32_MAX minutes is about 4083 years, so now less this delay falls before the year 1.
  sysOption_.DelayMinutes = std::numeric_limits<int32_t>::max();
  const std::string cardBefore = test::FileText(install_.EncoderState());
  // Both a new card and a copy are tried, since a copy takes its start from a different path.
  for (const bool copy : {false, true}) {
    test::Child<QCheckBox>(form_, "IsCopyCheckBox")->setChecked(copy);
    ModalScript script;
    script.AcceptBox();
    Click("WriteCardBtn");
    ASSERT_EQ(script.Boxes().size(), 1u) << copy;
    EXPECT_EQ(script.Boxes()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(script.Boxes()[0].text.contains(QStringLiteral("is not a valid date and time")))
        << script.Boxes()[0].text.toStdString();
  }
  EXPECT_TRUE(IssueRecords().empty());
  EXPECT_TRUE(Rooms().empty()) << "a copy of a room never seen adds no room";
  EXPECT_EQ(StoredCardSerial(), "<absent>");
  // The room's card id stays 41 after both refused writes.
  EXPECT_EQ(install_.CardIds().at("01"), "41");
  EXPECT_EQ(test::FileText(install_.EncoderState()), cardBefore);
}

TEST_F(DoorlockTestFormTest, ThePortBeepAndEraseButtonsLeaveTheCardAlone) {
  // One card is written first, so there is a known card state to compare after the other buttons
  // are clicked.
  Click("WriteCardBtn");
  const std::string card = test::FileText(install_.EncoderState());
  for (const char* button : {"OpenPortBtn", "beepBtn", "EraseCardBtn", "ClosePortBtn"}) Click(button);
  EXPECT_EQ(test::FileText(install_.EncoderState()), card);
  EXPECT_EQ(ReadCardNo(), "261213000002");
}

}  // namespace
}  // namespace vqtm::forms
