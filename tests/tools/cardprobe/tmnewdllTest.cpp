/*
 * Drives the TFormmain window through its widgets as an operator would. The fixture recreates the
 * lock database, points VQTM_WINDIR at a temporary folder for vqbook.ini and shows a new form.
 * ClickButton1 presses 读卡 through AnswerBoxes, which answers each modal box with OK and records
 * what the box and edit1 showed. Tests then check the boxes, edit1, the grid and navigator that
 * follow Query1, the menu actions, and where the controls sit.
 */
#include "tools/cardprobe/tmnewdll.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <fstream>
#include <functional>
#include <vector>

#include "LockDatabase.h"
#include "TestEnvironment.h"
#include "platform/text/DateTime.h"
#include "service/forms/ModalScript.h"
#include "support/TempDir.h"
#include "support/WindowChecks.h"
#include "support/WindowLayout.h"
#include "ui_tmnewdll.h"

namespace vqtm::cardprobe {
namespace {

using test::AddGuests;
using test::GuestRow;
using test::NumberedGuests;

// What one message box showed, captured while it was open, before OK closes it.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  QString editText;  // edit1 while the box was up
  QString okText;
  // The result of CaptionFits for the box, taken while it was up.
  bool captionFits;
};

// Runs `call` expecting it to show `count` message boxes one after another,
// answers each with OK and notes what it said and what edit1 showed at that
// moment. More or fewer boxes fail the test.
std::vector<SeenBox> AnswerBoxes(const QLineEdit& edit, std::size_t count, const std::function<void()>& call) {
  std::vector<SeenBox> seen;
  // Each Then queues one handler for the next QMessageBox in turn. The handlers capture seen and
  // edit by reference, which stay alive because script.Run returns before this function does.
  vqtm::test::ModalScript script;
  for (std::size_t i = 0; i < count; ++i) {
    script.Then("QMessageBox", [&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      seen.push_back({box->windowTitle(), box->text(), box->icon(), edit.text(), box->button(QMessageBox::Ok)->text(),
                      vqtm::test::CaptionFits(*box)});
      box->button(QMessageBox::Ok)->click();
    });
  }
  script.Run(call);
  return seen;
}

// Keeps only the message texts, so a whole sequence of boxes can be compared at once.
std::vector<QString> Texts(const std::vector<SeenBox>& boxes) {
  std::vector<QString> texts;
  for (const SeenBox& box : boxes) texts.push_back(box.text);
  return texts;
}

class FormmainTest : public ::testing::Test {
 protected:
  // The form is shown so that geometry and visibility checks see it laid out.
  void SetUp() override {
    test::CreateLockDatabase();
    form_.show();
  }

  Ui::TFormmain& ui() { return form_.Controls(); }

  // Binary mode keeps \r\n and other bytes exactly as the test writes them.
  void WriteVqbook(const std::string& text) {
    std::ofstream(windir_ / "vqbook.ini", std::ios::binary) << text;
  }

  // Presses 读卡 and answers the boxes it is expected to show.
  std::vector<SeenBox> ClickButton1(std::size_t boxes) {
    return AnswerBoxes(*ui().edit1, boxes, [this] { ui().Button1->click(); });
  }

  // windir_ and windirEnv_ come before form_, so the variable already names the temporary folder
  // when the form is built.
  vqtm::test::TempDir windir_;
  vqtm::test::ScopedEnv windirEnv_{"VQTM_WINDIR", windir_.path().string()};
  TFormmain form_;
};

// Before any click, the query holds the table-wide SQL but is closed, so the grid is empty and the
// navigator's buttons are disabled.
TEST_F(FormmainTest, StartsWithTheQueryClosedAndTheGridEmpty) {
  EXPECT_EQ(form_.windowTitle(), "TM卡动态库调用");
  EXPECT_FALSE(form_.Query1()->Active());
  EXPECT_EQ(form_.Query1()->Sql(), "select * from tb_guest");
  EXPECT_EQ(ui().DBGrid1->model()->rowCount(), 0);
  for (auto which : {TNavigateBtn::First, TNavigateBtn::Next, TNavigateBtn::Refresh}) {
    EXPECT_FALSE(ui().DBNavigator1->Button(which)->isEnabled());
  }
}

// There are rows for room 1102 only, so the listing finds nothing and shows no box. edit1 still
// ends with the ini value, even a non-number, and the query is left open.
TEST_F(FormmainTest, NoRowForTheRoomShowsNoMessageAndEndsWithTheIniValue) {
  AddGuests(NumberedGuests("1102", 2, 5));
  WriteVqbook("[start]\r\nfirst=abc\r\n");
  EXPECT_TRUE(ClickButton1(0).empty());
  EXPECT_EQ(ui().edit1->text(), "abc");
  EXPECT_TRUE(form_.Query1()->Active());
}

// Only the three 1101 rows are listed, in the order they were added and numbered from 1. For
// example, card id 70000 shows as 4464 and the end date 2024-03-02 as 240302. Each box appears
// while edit1 holds that row's text; afterwards edit1 takes the ini value and the grid's current
// row is the last one.
TEST_F(FormmainTest, ListsEachRowOfTheRoomWithItsOwnMessage) {
  AddGuests({{"1101", "70000", "2024-03-02 12:00:00", "240301001"},
             {"1102", "9", "2024-05-05 12:00:00", "1"},
             {"1101", "65535", "2024-12-31 23:59:59", "-3"},
             {"1101", "1", "2025-01-01 00:00:00", "240301003"}});
  WriteVqbook("[start]\nfirst=after listing\n");
  const auto boxes = ClickButton1(3);

  ASSERT_EQ(boxes.size(), 3u);
  const char* rowTexts[] = {"1: 4464  240302  240301001", "2: 65535  241231  -3", "3: 1  250101  240301003"};
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    EXPECT_EQ(boxes[i].text, "contine...");
    EXPECT_EQ(boxes[i].title, QCoreApplication::applicationName());
    EXPECT_EQ(boxes[i].icon, QMessageBox::NoIcon);
    EXPECT_EQ(boxes[i].editText, rowTexts[i]);
  }
  EXPECT_EQ(ui().edit1->text(), "after listing");
  EXPECT_EQ(ui().DBGrid1->model()->rowCount(), 3);
  EXPECT_EQ(ui().DBGrid1->currentIndex().row(), 2);
}

// The grid shows a date-time in the Chinese short date form, with the time's seconds.
TEST_F(FormmainTest, TheGridShowsTimesInTheChineseFormatWithTheirSeconds) {
  // The 15 seconds must reach the grid, which shows the time as yyyy/MM/dd hh:mm:ss through the
  // column's delegate.
  AddGuests({{"1101", "7", "2026-12-17 09:30:15", "261216000001"}});
  ClickButton1(1);
  const QAbstractItemModel& rows = *ui().DBGrid1->model();
  int endTime = -1;
  // The column is found by its header, so the check does not rest on column order.
  for (int column = 0; column < rows.columnCount(); ++column) {
    if (rows.headerData(column, Qt::Horizontal).toString() == "f_endtime") endTime = column;
  }
  ASSERT_GE(endTime, 0);
  const QModelIndex cell = rows.index(0, endTime);
  auto* delegate = qobject_cast<QStyledItemDelegate*>(ui().DBGrid1->itemDelegateForIndex(cell));
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(delegate->displayText(cell.data(), ui().DBGrid1->locale()).toStdString(), "2026/12/17 09:30:15");
}

// The counter is one byte, so row index i shows (i + 1) mod 256. Index 254 shows 255 with card id
// 100 + 254 = 354, and index 255 wraps to 0.
TEST_F(FormmainTest, The256thRowIsNumberedZero) {
  AddGuests(NumberedGuests("1101", 257, 100));
  const auto boxes = ClickButton1(257);
  ASSERT_EQ(boxes.size(), 257u);
  EXPECT_EQ(boxes[254].editText, "255: 354  240302  1254");
  EXPECT_EQ(boxes[255].editText, "0: 355  240302  1255");
  EXPECT_EQ(boxes[256].editText, "1: 356  240302  1256");
}

// In each case the second row is bad: an empty or NULL end time, an empty card number, or a card
// id that is not a number.
TEST_F(FormmainTest, UnconvertibleValueStopsTheListingWithError) {
  const struct {
    GuestRow bad;
  } cases[] = {
      {{"1101", "2", "", "2"}},
      {{"1101", "2", std::nullopt, "2"}},
      {{"1101", "2", "2024-03-02 12:00:00", ""}},
      {{"1101", "x", "2024-03-02 12:00:00", "2"}},
  };
  WriteVqbook("[start]\nfirst=7\n");
  for (const auto& c : cases) {
    test::CreateLockDatabase();
    AddGuests({{"1101", "1", "2024-03-02 12:00:00", "1"}, c.bad, {"1101", "3", "2024-03-02 12:00:00", "3"}});
    // The first row gives "contine...", then the bad row gives "Error!" while edit1 still shows
    // row 1. The third row is never listed, and edit1 ends with the ini value.
    const auto boxes = ClickButton1(2);
    EXPECT_EQ(Texts(boxes), (std::vector<QString>{"contine...", "Error!"}));
    if (boxes.size() == 2) {
      EXPECT_EQ(boxes[0].editText, "1: 1  240302  1");
      EXPECT_EQ(boxes[1].editText, "1: 1  240302  1");
      EXPECT_EQ(boxes[1].icon, QMessageBox::NoIcon);
    }
    EXPECT_EQ(ui().edit1->text(), "7");
  }
}

// With tb_guest dropped, one "Error!" box appears and edit1 takes the "0" default, since no
// vqbook.ini was written.
TEST_F(FormmainTest, MissingTableOrDatabaseShowsErrorThenTheIniValue) {
  test::ExecuteOnLockDatabase("drop table tb_guest");
  EXPECT_EQ(Texts(ClickButton1(1)), std::vector<QString>{"Error!"});
  EXPECT_EQ(ui().edit1->text(), "0");

  std::filesystem::remove(test::LockDatabaseFile());
  // A form built after the file is removed gives the same single box and "0" when Button1Click is
  // called directly.
  TFormmain fresh;
  const auto boxes = AnswerBoxes(*fresh.Controls().edit1, 1, [&fresh] { fresh.Button1Click(); });
  EXPECT_EQ(Texts(boxes), std::vector<QString>{"Error!"});
  EXPECT_EQ(fresh.Controls().edit1->text(), "0");
}

// The second click finds both rows and the newly written value, so nothing from the first click
// carries over.
TEST_F(FormmainTest, EveryClickRunsTheQueryAfreshAndReadsTheIniAgain) {
  AddGuests(NumberedGuests("1101", 1, 1));
  EXPECT_EQ(ClickButton1(1).size(), 1u);
  EXPECT_EQ(ui().edit1->text(), "0");

  AddGuests(NumberedGuests("1101", 1, 2));
  WriteVqbook("[start]\nfirst=second\n");
  EXPECT_EQ(ClickButton1(2).size(), 2u);
  EXPECT_EQ(ui().edit1->text(), "second");
}

// The caption is rewritten on state changes: listing sets it, and after the title is reset by
// hand, the navigator's Refresh sets it again.
TEST_F(FormmainTest, CaptionShowsOtherStateFromTheFirstStateChangeOn) {
  AddGuests(NumberedGuests("1101", 2, 1));
  ClickButton1(2);
  EXPECT_EQ(form_.windowTitle(), "Current State -other state");

  form_.setWindowTitle("reset");
  ui().DBNavigator1->Button(TNavigateBtn::Refresh)->click();
  EXPECT_EQ(form_.windowTitle(), "Current State -other state");
}

TEST_F(FormmainTest, Button2ShowsSampleCardTimesForTheClock) {
  // A fixed clock makes the text predictable, and the expected separator follows the system
  // locale's decimal point.
  const text::ScopedClock clock([] { return text::EncodeDateTime(2024, 3, 1, 0, 10); });
  ui().Button2->click();
  const QString separator = QLocale::system().decimalPoint();
  EXPECT_EQ(ui().edit1->text(), "2402292340   2403021200  45352" + separator + "0069444444");
  EXPECT_EQ(ui().edit1->cursorPosition(), 0);  // the start stays in view
}

// Three clocks: one whose day fraction fills all fifteen digits and two with wide digits. The edit
// must keep its designed 287 by 95 size while showing the whole text.
TEST_F(FormmainTest, Button2sTextIsInViewWhole) {
  // The widest texts: a number with all fifteen digits, and wide digits.
  const text::TDateTime clocks[] = {
      text::EncodeDateTime(2024, 3, 1, 0, 10),
      text::EncodeDateTime(2088, 8, 28, 18, 48, 48, 888),
      text::EncodeDateTime(2099, 12, 31, 23, 59, 59, 999),
  };
  for (const text::TDateTime& now : clocks) {
    const text::ScopedClock clock([now] { return now; });
    ui().Button2->click();
    EXPECT_EQ(ui().edit1->size(), QSize(287, 95));
    EXPECT_TRUE(vqtm::test::ShowsWholeText(*ui().edit1))
        << ui().edit1->text().toStdString() << ": "
        << QFontMetrics(ui().edit1->font()).horizontalAdvance(ui().edit1->text()) << " px in "
        << vqtm::test::TextAreaWidth(*ui().edit1);
  }
}

// One good row and one with an empty end time produce both kinds of box. Each box must fit its
// caption and label OK as 确定.
TEST_F(FormmainTest, MessageBoxesShowTheirWholeCaptionAndAChineseOkButton) {
  AddGuests(NumberedGuests("1101", 1, 1));
  AddGuests({{"1101", "2", "", "2"}});
  const auto boxes = ClickButton1(2);
  ASSERT_EQ(Texts(boxes), (std::vector<QString>{"contine...", "Error!"}));
  for (const SeenBox& box : boxes) {
    EXPECT_TRUE(box.captionFits) << box.text.toStdString();
    EXPECT_EQ(box.okText, QStringLiteral("确定")) << box.text.toStdString();
  }
}

// The navigator moves the query and the grid follows; a grid selection moves the query back. Prior
// is off at the first row and Last at the last, and the editing buttons stay off throughout.
TEST_F(FormmainTest, NavigatorAndGridShareTheQueryRow) {
  AddGuests(NumberedGuests("1101", 3, 1));
  ClickButton1(3);
  TDBNavigator& navigator = *ui().DBNavigator1;
  navigator.Button(TNavigateBtn::First)->click();
  EXPECT_EQ(form_.Query1()->RecNo(), 0);
  EXPECT_EQ(ui().DBGrid1->currentIndex().row(), 0);
  EXPECT_FALSE(navigator.Button(TNavigateBtn::Prior)->isEnabled());
  EXPECT_TRUE(navigator.Button(TNavigateBtn::Next)->isEnabled());

  navigator.Button(TNavigateBtn::Next)->click();
  EXPECT_EQ(ui().DBGrid1->currentIndex().row(), 1);
  ui().DBGrid1->setCurrentIndex(ui().DBGrid1->model()->index(2, 1));
  EXPECT_EQ(form_.Query1()->RecNo(), 2);
  navigator.Button(TNavigateBtn::Next)->click();
  EXPECT_FALSE(navigator.Button(TNavigateBtn::Last)->isEnabled());
  for (auto which : {TNavigateBtn::Insert, TNavigateBtn::Delete, TNavigateBtn::Edit, TNavigateBtn::Post,
                     TNavigateBtn::Cancel}) {
    EXPECT_FALSE(navigator.Button(which)->isEnabled());
  }
}

// After the table is dropped, Refresh shows a Critical box naming tb_guest and leaves the query
// closed, while the test goes on in the same process.
TEST_F(FormmainTest, NavigatorReportsAFailedRefreshAndTheToolGoesOn) {
  AddGuests(NumberedGuests("1101", 1, 1));
  ClickButton1(1);
  test::ExecuteOnLockDatabase("drop table tb_guest");
  const auto boxes =
      AnswerBoxes(*ui().edit1, 1, [this] { ui().DBNavigator1->Button(TNavigateBtn::Refresh)->click(); });
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  EXPECT_TRUE(boxes[0].text.contains("tb_guest")) << boxes[0].text.toStdString();
  EXPECT_FALSE(form_.Query1()->Active());
}

// Check11 toggles CheckBox1 and, while it is checked, disables Check21. Check21 likewise checks
// CheckBox2 and disables Check11, leaving CheckBox1 unchecked.
TEST_F(FormmainTest, CheckMenuItemsToggleTheirBoxAndTheOtherItem) {
  ui().Check11->trigger();
  EXPECT_TRUE(ui().CheckBox1->isChecked());
  EXPECT_FALSE(ui().Check21->isEnabled());
  ui().Check11->trigger();
  EXPECT_FALSE(ui().CheckBox1->isChecked());
  EXPECT_TRUE(ui().Check21->isEnabled());

  ui().Check21->trigger();
  EXPECT_TRUE(ui().CheckBox2->isChecked());
  EXPECT_FALSE(ui().Check11->isEnabled());
  EXPECT_FALSE(ui().CheckBox1->isChecked());
}

TEST_F(FormmainTest, ExitEndsTheApplication) {
  EXPECT_EQ(ui().Exit1->shortcut(), QKeySequence(Qt::Key_F1));
  // The trigger is queued with a zero delay so that it runs inside QApplication::exec. An exit
  // code of 0 means Exit ended the loop; 99 means the guard did.
  QTimer::singleShot(0, ui().Exit1, &QAction::trigger);
  // Only turns a hang into a failure; it ends with the test, so it can never
  // end an event loop of a later one.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
  guard.start(vqtm::test::ModalScript::kLimit);
  EXPECT_EQ(QApplication::exec(), 0);
}

// Pins the designed texts, fonts, sizes, parentage, menu tree, data set wiring, table1's field
// definitions and the one-second Timer1.
TEST_F(FormmainTest, ComponentsAreAsDesigned) {
  EXPECT_EQ(ui().Button1->text(), "读卡");
  EXPECT_EQ(ui().Button2->text(), "写卡");
  EXPECT_EQ(ui().Button1->font().family(), "宋体");
  EXPECT_EQ(ui().Button2->font().family(), "宋体");
  EXPECT_EQ(ui().BitBtn1->text(), "BitBtn1");
  EXPECT_EQ(ui().edit1->size(), QSize(287, 95));
  EXPECT_EQ(ui().GroupBox1->title(), "choice");
  EXPECT_EQ(ui().CheckBox1->parentWidget(), ui().GroupBox1);
  EXPECT_EQ(ui().CheckBox2->parentWidget(), ui().GroupBox1);
  EXPECT_EQ(ui().DBNavigator1->Button(TNavigateBtn::Next)->toolTip(), "Next record");

  const QList<QAction*> bar = ui().MainMenu1->actions();
  ASSERT_EQ(bar.size(), 3);
  EXPECT_EQ(bar[0]->text(), "&Open");
  EXPECT_EQ(bar[1]->text(), "&Save");
  EXPECT_EQ(bar[2]->text(), "Caption");
  const QList<QAction*> open = ui().Open1->actions();
  ASSERT_EQ(open.size(), 3);
  EXPECT_EQ(open[0]->text(), "Check1");
  EXPECT_EQ(open[1]->text(), "Check2");
  EXPECT_EQ(open[2]->text(), "E&xit");

  EXPECT_EQ(form_.DataSource1()->DataSet(), form_.Query1());
  EXPECT_EQ(form_.Query1()->DatabaseName(), "LocalServer");
  EXPECT_EQ(form_.table1()->DatabaseName(), "LocalServer");
  EXPECT_EQ(form_.table1()->TableName(), "tb_guest");
  EXPECT_EQ(form_.table1()->State(), TDataSetState::Inactive);
  std::vector<std::string> names;
  for (const TFieldDef& def : form_.table1()->FieldDefs()) names.push_back(def.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"F_blineno", "F_modulename", "F_moduleid", "F_bopername",
                                             "F_bopertime"}));
  EXPECT_EQ(form_.Timer1()->interval(), 1000);
}

// Checks relative placement only: edit1 at the top left, the three buttons to its right from top
// to bottom, then the navigator, grid and group box each below the one before.
TEST_F(FormmainTest, ControlsSitWhereTheLayoutPutsThem) {
  const QRect client = ui().centralwidget->rect();
  const QRect edit = ui().edit1->geometry();
  const QRect b1 = ui().Button1->geometry(), bit = ui().BitBtn1->geometry(), b2 = ui().Button2->geometry();
  const QRect nav = ui().DBNavigator1->geometry(), grid = ui().DBGrid1->geometry();
  const QRect group = ui().GroupBox1->geometry();
  EXPECT_EQ(edit.topLeft(), QPoint(8, 8));
  for (const QRect& r : {edit, b1, bit, b2, nav, grid, group}) EXPECT_TRUE(client.contains(r));
  for (const QRect& r : {b1, bit, b2}) EXPECT_GT(r.left(), edit.right());
  EXPECT_LT(b1.bottom(), bit.top());
  EXPECT_LT(bit.bottom(), b2.top());
  EXPECT_GT(nav.top(), std::max(edit.bottom(), b2.bottom()));
  EXPECT_GT(grid.top(), nav.bottom());
  EXPECT_GT(group.top(), grid.bottom());
}

// The window as the operator opens it, after 读卡 has listed rows with the
// widest values of their columns, and after 写卡: each control whole, inside
// its parent and apart from the others, each text and grid cell with room.
TEST_F(FormmainTest, EveryStateShowsEachControlWholeInsideItsParentAndApartFromTheOthers) {
  // The widest values the columns can hold: the 32-bit bounds, the largest 16-bit card id, and
  // late dates.
  AddGuests({{"1101", "65535", "2026-12-17 09:30:15", "2147483647"},
             {"1101", "-2147483648", "2099-12-31 23:59:59", "-2147483648"}});
  WriteVqbook("[start]\r\nfirst=0\r\n");
  const text::ScopedClock clock([] { return text::EncodeDateTime(2088, 8, 28, 18, 48, 48, 888); });
  struct State {
    const char* name;
    std::function<void()> reach;
  };
  // Each state is reached from the previous one, so "after 写卡" still has the two rows listed.
  const State states[] = {
      {"at opening", [] {}},
      {"after 读卡", [this] { ClickButton1(2); }},
      {"after 写卡", [this] { ui().Button2->click(); }},
  };
  for (const State& state : states) {
    state.reach();
    const std::string faults = vqtm::test::LayoutFaults(form_);
    EXPECT_TRUE(faults.empty()) << state.name << ":" << faults;
  }
  // Confirms that the listing of both rows took place.
  EXPECT_EQ(ui().DBGrid1->model()->rowCount(), 2);
}

}  // namespace
}  // namespace vqtm::cardprobe
