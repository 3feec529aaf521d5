// The main window: title and start line by mode, its server, its commands and
// the close guarded by the administrator password.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTimer>
#include <QToolBar>

#include <optional>

#include "service/forms/FormsFixture.h"
#include "service/forms/ModalScript.h"
#include "service/device/BaseMemberUnit.h"
#include "service/device/BasePoliceUnit.h"
#include "service/device/vqtmex.h"
#include "service/forms/OptionFormUnit.h"
#include "service/server/LoopbackClient.h"
#include "service/server/PoliceMessageHandlerUnit.h"

namespace vqtm::forms {
namespace {

using test::Again;
using test::LoopbackClient;
using test::ModalScript;

// Object name of the administrator password prompt. The script's steps find the prompt by it, and
// WrongPassword names it again through Again once the prompt's error box has closed and the prompt
// is back in front.
constexpr const char* kPrompt = "CheckPasswordForm";

// Expected window title in doorlock mode, and the caption of the error box a doorlock-mode window
// shows when its port is taken.
const QString kDoorlockTitle = QStringLiteral("ZandrikOstrel门锁接口");
// Memo lines in doorlock mode; the run-end test expects exactly the start line followed by the
// stop line after StopServer.
const QString kDoorlockStartLine = QStringLiteral("门锁接口监听服务器已经启动...");
const QString kStopLine = QStringLiteral("接口监听服务器已经停止。");

// The police and member-card devices as far as the window's commands reach them.
class CountingPolice final : public device::TBasePolice {
 public:
  // Counts calls so a test can check that OptionAction reached this device after the right
  // password. `guest` is what the Test command reports, and an empty optional stands for nobody
  // checked in.
  void ShowOptions() override { ++optionsShown; }
  std::optional<device::TGuestInfo> GetCurrentGuest() override { return guest; }
  int optionsShown = 0;
  std::optional<device::TGuestInfo> guest;
};

class CountingMember final : public device::TBaseMember {
 public:
  // Port opening and closing report success and card reads and writes report failure; the tests
  // here observe only the ShowOptions count.
  void ShowOptions() override { ++optionsShown; }
  bool OpenPort() override { return true; }
  bool ClosePort() override { return true; }
  void Beep() override {}
  bool WriteCard(const std::string&, const std::string&, const std::string&, const std::string&, int32_t) override {
    return false;
  }
  bool ReadCard(bool, std::string&, std::string&, std::string&, std::string&, std::string&, int32_t) override {
    return false;
  }
  int optionsShown = 0;
};

class MainFormTest : public test::FormsTest {
 protected:
  // Undoes what these tests set beyond the fixture: the options dialog hook and the police and
  // member devices. It runs before the FormsTest destructor, which clears the remaining globals.
  ~MainFormTest() override {
    device::InstallOptionsDialog({});
    device::PoliceDevice = nullptr;
    device::MemberDevice = nullptr;
  }

  static QStringList MemoLines(const TMainForm& form) {
    // Splits the memo at newlines, so comparing with a one-element list checks that the memo holds
    // that single line and nothing more.
    return test::Child<QPlainTextEdit>(form, "InfoMemo")->toPlainText().split('\n');
  }
  static QStringList ActionTexts(const QList<QAction*>& actions) {
    QStringList texts;
    // Separators become "-" so a whole tool bar or menu can be compared with its designed order in
    // one expectation.
    for (QAction* action : actions) texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
  }
  // Runs the window's command as the tool bar or menu would.
  static void Trigger(const TMainForm& form, const char* action) { test::Child<QAction>(form, action)->trigger(); }
  // Steps of the password prompt.
  static void RightPassword(ModalScript& script) {
    script.FillAndClick(kPrompt, {{"edtPswd", kAdminPassword}}, "btnOK");
  }
  static void WrongPassword(ModalScript& script) {
    // Three steps: a wrong password and OK, then the error box is accepted, then the prompt, in
    // front again, is closed by its close box, which abandons the command.
    script.FillAndClick(kPrompt, {{"edtPswd", "hotel"}}, "btnOK").AcceptBox().CloseWindow(Again(kPrompt));
  }
  // Runs a command with the script answering the windows it opens.
  static void Trigger(const TMainForm& form, const char* action, ModalScript& script) {
    // Run fails the test if the command leaves a modal window open or a scripted step never runs.
    script.Run([&] { Trigger(form, action); });
  }
  // Runs a command that opens nothing.
  static void TriggerOpeningNothing(const TMainForm& form, const char* action) {
    // With no steps, any modal window the command opens fails the test and is given up.
    ModalScript none;
    Trigger(form, action, none);
  }
  static constexpr bool kAskedForPassword = true;
  // Runs a command, gives the right password when it asks for one, and closes
  // the window it then opens, which must be `window`.
  static void ExpectWindowOpenedBy(const TMainForm& form, const char* action, bool askedForPassword,
                                   const char* window) {
    ModalScript script;
    if (askedForPassword) RightPassword(script);
    bool shown = false;
    // Records visibility when the script reaches the window, then closes it so the command can
    // return. If the window never opens, the step stays unrun, Run fails, and `shown` stays false.
    script.Then(window, [&shown](QWidget* w) {
      shown = w->isVisible();
      w->close();
    });
    Trigger(form, action, script);
    EXPECT_TRUE(shown) << window;
  }
};

struct ModeCase {
  int32_t mode;
  const char* title;
  const char* startLine;
};

TEST_F(MainFormTest, TitleStartLineAndPortFollowTheInterfaceMode) {
  const ModeCase cases[] = {
      {core::kDoorlockMode, "ZandrikOstrel门锁接口", "门锁接口监听服务器已经启动..."},
      {core::kPoliceMode, "ZandrikOstrel公安接口", "公安接口监听服务器已经启动..."},
      {core::kMemberMode, "ZandrikOstrel会员卡接口", "会员卡接口监听服务器已经启动..."},
  };
  // Free ports for the other two modes, so each mode's server can bind; the fixture already set a
  // free doorlock port.
  sysOption_.PolicePortNo = test::FreePort();
  sysOption_.MemberPortNo = test::FreePort();
  for (const ModeCase& c : cases) {
    core::InterfaceMode = c.mode;
    // Picks the option port that matches the mode; for example, kPoliceMode uses PolicePortNo. The
    // new form must serve on that port and accept a loopback connection.
    const uint16_t port = c.mode == core::kDoorlockMode ? sysOption_.DoorlockPortNo
                          : c.mode == core::kPoliceMode ? sysOption_.PolicePortNo
                                                        : sysOption_.MemberPortNo;
    TMainForm form;
    EXPECT_EQ(form.windowTitle(), QString::fromUtf8(c.title));
    EXPECT_EQ(QCoreApplication::applicationName(), QString::fromUtf8(c.title));
    EXPECT_EQ(MemoLines(form), QStringList{QString::fromUtf8(c.startLine)});
    EXPECT_EQ(form.ServerPort(), port);
    EXPECT_TRUE(LoopbackClient(port).Connected()) << c.mode;
  }
}

TEST_F(MainFormTest, WithoutADisplayTheStartAndStopLinesGoToStandardOutputToo) {
  SetHeadless(true);
  testing::internal::CaptureStdout();
  {
    TMainForm form;
    form.StopServer();
  }
  // The start line appears once and the stop line twice: once from the explicit StopServer and
  // once when the form is destroyed at the end of the block, before the capture is read.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "门锁接口监听服务器已经启动...\n接口监听服务器已经停止。\n接口监听服务器已经停止。\n");
}

TEST_F(MainFormTest, TheWindowsServerAnswersRequestsThroughTheDoorlockHandler) {
  TMainForm form;
  const auto reply = LoopbackClient::Exchange(form.ServerPort(), R"(<Request type="EraseCard"/>)");
  ASSERT_TRUE(reply.has_value());
  // The reply ends in a NUL byte, appended as a char because a string literal cannot carry it into
  // std::string.
  EXPECT_EQ(*reply, std::string("<DoorResponse><RequestID></RequestID><ResultCode>200</ResultCode>"
                                "<ResultMessage>注销卡成功 </ResultMessage><CardNo>0</CardNo></DoorResponse>") +
                        '\0');
}

TEST_F(MainFormTest, HasTheDesignedMenusToolBarAndMemo) {
  TMainForm form;
  EXPECT_EQ(form.objectName(), "MainForm");
  EXPECT_EQ(test::Child<QPlainTextEdit>(form, "InfoMemo")->size(), QSize(857, 401));
  EXPECT_FALSE(test::Child<QPlainTextEdit>(form, "InfoMemo")->isReadOnly());
  EXPECT_EQ(ActionTexts(test::Child<QToolBar>(form, "ToolBar")->actions()),
            QStringList({QStringLiteral("选项(&O)..."), QStringLiteral("更改管理员密码(&C)"), "-",
                         QStringLiteral("关于(&A)..."), "-", QStringLiteral("退出(&X)")}));
  for (const char* button : {"OptionButton", "ChangePasswordButton", "HelpButton", "ExitButton"}) {
    EXPECT_NE(form.findChild<QWidget*>(button), nullptr) << button;
  }
  EXPECT_EQ(ActionTexts(test::Child<QMenu>(form, "FileMenu")->actions()), QStringList{QStringLiteral("退出(&X)")});
  EXPECT_EQ(ActionTexts(test::Child<QMenu>(form, "ToolMenu")->actions()),
            QStringList({QStringLiteral("选项(&O)..."), QStringLiteral("测试(&T)"), "-",
                         QStringLiteral("更改管理员密码(&C)")}));
  EXPECT_EQ(ActionTexts(test::Child<QMenu>(form, "HelpMenu")->actions()), QStringList{QStringLiteral("关于(&A)...")});
  EXPECT_EQ(test::Child<QMenu>(form, "FileMenu")->title(), QStringLiteral("文件(&F)"));
  EXPECT_EQ(test::Child<QMenu>(form, "ToolMenu")->title(), QStringLiteral("工具(&T)"));
  EXPECT_EQ(test::Child<QMenu>(form, "HelpMenu")->title(), QStringLiteral("帮助(&H)"));
}

// Three stages on one shown window: a refused close keeps the window and its server, the prompt's
// close box on Exit keeps the window, and the right password hides it.
TEST_F(MainFormTest, ClosingWithAWrongPasswordKeepsWindowAndServerTheRightOneClosesIt) {
  TMainForm form;
  form.show();
  const uint16_t port = form.ServerPort();
  {
    ModalScript script;
    WrongPassword(script);
    // Run returns close()'s result, which is false because the password was wrong.
    EXPECT_FALSE(script.Run([&] { return form.close(); }));
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(LoopbackClient(port).Connected());
  }
  {
    ModalScript script;
    script.CloseWindow(kPrompt);  // the prompt's close box
    Trigger(form, "ExitAction", script);
    EXPECT_TRUE(form.isVisible());
  }
  {
    ModalScript script;
    RightPassword(script);
    Trigger(form, "ExitAction", script);
    EXPECT_FALSE(form.isVisible());
  }
}

TEST_F(MainFormTest, TheRunEndsWithAnAcceptedCloseAndTheServerStopsWithTheWindow) {
  uint16_t port = 0;
  QStringList linesAtStop;
  {
    TMainForm form;
    MainForm = &form;
    port = form.ServerPort();
    ModalScript script;
    WrongPassword(script);
    RightPassword(script);
    // Both closes are queued into ShowModal's own event loop. The first meets the WrongPassword
    // steps and is refused, and the second meets RightPassword and ends ShowModal.
    QTimer::singleShot(0, &form, [&form] {
      form.close();
      form.close();
    });
    script.Run([&form] { form.ShowModal(); });  // returns only after the second, accepted close
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(LoopbackClient(port).Connected()) << "the window still exists";
    form.StopServer();
    // Lines are read before the form's destructor runs, so only the explicit StopServer's stop
    // line is expected.
    linesAtStop = MemoLines(form);
    MainForm = nullptr;
  }
  EXPECT_EQ(linesAtStop, QStringList({kDoorlockStartLine, kStopLine}));
  EXPECT_FALSE(LoopbackClient(port).Connected());
}

TEST_F(MainFormTest, APortInUseIsReportedAndTheWindowOpensWithItsStartLine) {
  // A listening socket bound to the doorlock port on all addresses keeps the form's server from
  // binding it.
  const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(sysOption_.DoorlockPortNo));
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(blocker, 1), 0);
  {
    // The optional lets the form be constructed inside Run, so its error box is answered by the
    // script, while the form outlives the script for the checks below. Afterwards the memo still
    // shows the start line and the port reads 0.
    std::optional<TMainForm> form;
    ModalScript script;
    script.AcceptBox().Run([&form] { form.emplace(); });
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(script.Boxes()[0].caption, kDoorlockTitle);
    EXPECT_FALSE(script.Boxes()[0].text.isEmpty());
    EXPECT_EQ(MemoLines(*form), QStringList{kDoorlockStartLine});
    EXPECT_EQ(form->ServerPort(), 0);
  }
  ::close(blocker);
}

TEST_F(MainFormTest, TheOptionCommandAsksForThePasswordEveryTime) {
  int shown = 0;
  // The hook counts openings. A wrong password leaves the count at 0, and each of the two
  // right-password runs adds one, so the password is asked again every time.
  device::InstallOptionsDialog([&shown] { ++shown; });
  TMainForm form;
  MainForm = &form;
  {
    ModalScript script;
    WrongPassword(script);
    Trigger(form, "OptionAction", script);
  }
  EXPECT_EQ(shown, 0);
  for (int i = 1; i <= 2; ++i) {
    ModalScript script;
    RightPassword(script);
    Trigger(form, "OptionAction", script);
    EXPECT_EQ(shown, i);
  }
}

TEST_F(MainFormTest, TheOptionCommandOpensTheOptionsDialogThroughTheDevice) {
  // Installing ShowOptionForm as the hook makes the command open the real options dialog, which
  // the script finds by the object name "OptionForm".
  device::InstallOptionsDialog(ShowOptionForm);
  TMainForm form;
  MainForm = &form;
  ExpectWindowOpenedBy(form, "OptionAction", kAskedForPassword, "OptionForm");
}

TEST_F(MainFormTest, ThePasswordChangeAsksForTheCurrentPasswordFirst) {
  TMainForm form;
  MainForm = &form;
  {
    ModalScript script;
    WrongPassword(script);
    Trigger(form, "ChangePasswordAction", script);
  }
  ExpectWindowOpenedBy(form, "ChangePasswordAction", kAskedForPassword, "ChangePasswordForm");
}

TEST_F(MainFormTest, TheTestCommandAsksNoPasswordAndNeedsADevice) {
  TMainForm form;
  ExpectWindowOpenedBy(form, "TestAction", !kAskedForPassword, "DoorlockTestForm");
  // Without a doorlock device, the Test command opens no window.
  device::DoorlockDevice = nullptr;
  TriggerOpeningNothing(form, "TestAction");
}

TEST_F(MainFormTest, TheAboutCommandOpensTheAboutBox) {
  TMainForm form;
  ExpectWindowOpenedBy(form, "AboutAction", !kAskedForPassword, "AboutForm");
}

TEST_F(MainFormTest, InPoliceModeTestShowsTheCurrentGuestAndOptionReachesThePoliceDevice) {
  core::InterfaceMode = core::kPoliceMode;
  sysOption_.PolicePortNo = test::FreePort();
  CountingPolice police;
  police.guest = device::TGuestInfo{"1101", "2026-12-13 14:00", "110101199001011234", "张三", "中国", "1",
                                    "CHN", "11", "北京", "1990-01-01"};
  TMainForm form;
  MainForm = &form;
  // With no police device set yet, Test opens nothing. With a guest, it shows one box whose text
  // is GuestToXml of that guest; once the guest is reset, it opens nothing again.
  TriggerOpeningNothing(form, "TestAction");  // no device
  device::PoliceDevice = &police;
  {
    ModalScript script;
    script.AcceptBox();
    Trigger(form, "TestAction", script);
    ASSERT_EQ(script.Boxes().size(), 1u);
    EXPECT_EQ(script.Boxes()[0].text.toStdString(), server::GuestToXml(*police.guest));
  }
  police.guest.reset();
  TriggerOpeningNothing(form, "TestAction");  // nobody checked in: nothing to show
  {
    ModalScript script;
    RightPassword(script);
    Trigger(form, "OptionAction", script);
  }
  EXPECT_EQ(police.optionsShown, 1);
}

TEST_F(MainFormTest, InMemberModeTestOpensTheMemberTestWindowAndOptionReachesTheMemberDevice) {
  core::InterfaceMode = core::kMemberMode;
  sysOption_.MemberPortNo = test::FreePort();
  CountingMember member;
  TMainForm form;
  MainForm = &form;
  {
    ModalScript script;
    RightPassword(script);
    // With no member device set yet, only the password prompt appears. Once the device is set,
    // Test opens MemberTestForm and Option reaches ShowOptions once.
    Trigger(form, "OptionAction", script);  // no device: the password is asked, nothing more
  }
  device::MemberDevice = &member;
  ExpectWindowOpenedBy(form, "TestAction", !kAskedForPassword, "MemberTestForm");
  {
    ModalScript script;
    RightPassword(script);
    Trigger(form, "OptionAction", script);
  }
  EXPECT_EQ(member.optionsShown, 1);
}

TEST_F(MainFormTest, AnAcceptedCloseFromOutsideGivesUpOpenDialogsWithoutAskingForThePassword) {
  TMainForm form;
  MainForm = &form;
  ModalScript script;
  // The test window with a date error box over it, when the service is told to stop.
  script.Then("DoorlockTestForm", [](QWidget* testWindow) {
    test::Child<QLineEdit>(*testWindow, "CheckInDateTimeTxt")->setText("never");
    test::Child<QAbstractButton>(*testWindow, "WriteCardBtn")->click();
  });
  // The box is not answered. CloseAccepted must give it up along with the test window without a
  // password prompt, since no step is left for a prompt and Finish fails on any window still open.
  script.Then("QMessageBox", [&form](QWidget*) { form.CloseAccepted(); });
  // Queued so the command runs inside ShowModal's event loop, as it would from the tool bar.
  QTimer::singleShot(0, &form, [&form] { test::Child<QAction>(form, "TestAction")->trigger(); });
  script.Run([&form] { form.ShowModal(); });
  EXPECT_FALSE(form.isVisible());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  MainForm = nullptr;
}

}  // namespace
}  // namespace vqtm::forms
