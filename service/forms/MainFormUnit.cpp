#include "service/forms/MainFormUnit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QTimer>
#include <QToolBar>

#include "service/device/BaseDoorlockUnit.h"
#include "service/forms/AboutFormUnit.h"
#include "service/forms/ChangePasswordFormUnit.h"
#include "service/forms/CheckPasswordFormUnit.h"
#include "service/forms/DoorlockTestFormUnit.h"
#include "service/forms/FormsCommon.h"
#include "service/forms/MessageBoxes.h"
#include "service/server/DoorlockMessageHandlerUnit.h"
#include "service/server/TcpServer.h"
#include "service/settings/SysOptionUnit.h"
#include "service/storage/DoorlockRecordManagerUnit.h"
#include "service/storage/LogFileUnit.h"
#include "ui_MainFormUnit.h"

namespace vqtm::forms {

int32_t InterfaceMode = 0;
TMainForm* MainForm = nullptr;

namespace {

const QString kStopLine = QStringLiteral("接口监听服务器已经停止。");

// The window title and the server's start line of each interface mode.
struct TModeTexts {
  int32_t mode;
  const char* title;
  const char* startLine;
};
constexpr TModeTexts kModeTexts[] = {
    {kDoorlockMode, "ZandrikOstrel门锁接口", "门锁接口监听服务器已经启动..."},
    {kPoliceMode, "ZandrikOstrel公安接口", "公安接口监听服务器已经启动..."},
    {kMemberMode, "ZandrikOstrel会员卡接口", "会员卡接口监听服务器已经启动..."},
};

const TModeTexts* ModeTexts(int32_t mode) {
  for (const TModeTexts& texts : kModeTexts) {
    if (texts.mode == mode) return &texts;
  }
  return nullptr;
}

std::unique_ptr<server::TMessageHandler> NewDoorlockHandler(server::TInfoMemo* memo) {
  if (storage::LogFile == nullptr || settings::SysOption == nullptr || storage::RecordManager == nullptr) {
    return nullptr;
  }
  return std::make_unique<server::TDoorlockMessageHandler>(
      memo, server::TDoorlockServices{*storage::LogFile, *settings::SysOption, *storage::RecordManager,
                                      device::DoorlockDevice});
}

}  // namespace

QString InterfaceTitle(int32_t mode) {
  const TModeTexts* texts = ModeTexts(mode);
  return texts != nullptr ? QString::fromUtf8(texts->title) : QString();
}

server::THandlerFactory HandlerFactoryFor(int32_t mode, server::TInfoMemo* memo) {
  switch (mode) {
    case kDoorlockMode:
      return [memo] { return NewDoorlockHandler(memo); };
    // The police and member-card handlers join here with their modes.
    default:
      return [] { return std::unique_ptr<server::TMessageHandler>(); };
  }
}

TMainForm::TMainForm(QWidget* owner) : QMainWindow(owner), ui_(std::make_unique<Ui::TMainForm>()) {
  ui_->setupUi(this);
  SetUpPictures();
  ui_->ToolBar->widgetForAction(ui_->OptionAction)->setObjectName(QStringLiteral("OptionButton"));
  ui_->ToolBar->widgetForAction(ui_->ChangePasswordAction)->setObjectName(QStringLiteral("ChangePasswordButton"));
  ui_->ToolBar->widgetForAction(ui_->AboutAction)->setObjectName(QStringLiteral("HelpButton"));
  ui_->ToolBar->widgetForAction(ui_->ExitAction)->setObjectName(QStringLiteral("ExitButton"));
  connect(ui_->ExitAction, &QAction::triggered, this, &TMainForm::ExitActionExecute);
  connect(ui_->OptionAction, &QAction::triggered, this, &TMainForm::OptionActionExecute);
  connect(ui_->ChangePasswordAction, &QAction::triggered, this, &TMainForm::ChangePasswordActionExecute);
  connect(ui_->TestAction, &QAction::triggered, this, &TMainForm::TestActionExecute);
  connect(ui_->AboutAction, &QAction::triggered, this, &TMainForm::AboutActionExecute);
  FormCreate();
}

TMainForm::~TMainForm() {
  // FormDestroy: the stop line still reaches the window that is going away.
  RunHandler(this, [this] { StopServer(); });
}

void TMainForm::SetUpPictures() {
  setWindowIcon(QIcon(StandardPicture(QStyle::SP_DriveNetIcon, 32)));
  const QStyle::StandardPixmap ImageList[] = {QStyle::SP_FileDialogDetailedView, QStyle::SP_DialogResetButton,
                                              QStyle::SP_MessageBoxInformation, QStyle::SP_DialogCloseButton};
  ui_->OptionAction->setIcon(QIcon(StandardPicture(ImageList[0], 16)));
  ui_->ChangePasswordAction->setIcon(QIcon(StandardPicture(ImageList[1], 16)));
  ui_->AboutAction->setIcon(QIcon(StandardPicture(ImageList[2], 16)));
  ui_->ExitAction->setIcon(QIcon(StandardPicture(ImageList[3], 16)));
  for (QAction* item : ui_->ToolMenu->actions()) {
    if (item->isSeparator()) item->setObjectName(QStringLiteral("N1"));
  }
}

void TMainForm::FormCreate() {
  // The date and time formats that requests are read with are fixed for the
  // whole run in the text layer, whatever the machine's regional settings say.
  const QString title = InterfaceTitle(InterfaceMode);
  if (!title.isEmpty()) {
    QCoreApplication::setApplicationName(title);
    setWindowTitle(title);
  }
  RunHandler(this, [this] { StartServer(); });
}

int32_t TMainForm::ModePort() const {
  const settings::TSysOption* options = settings::SysOption;
  if (options == nullptr) return 0;
  switch (InterfaceMode) {
    case kDoorlockMode:
      return options->DoorlockPortNo;
    case kPoliceMode:
      return options->PolicePortNo;
    case kMemberMode:
      return options->MemberPortNo;
    default:
      return 0;
  }
}

void TMainForm::StartServer() {
  const TModeTexts* texts = ModeTexts(InterfaceMode);
  // Without a mode there is no port to listen on.
  if (texts == nullptr) return;
  const auto port = static_cast<uint16_t>(ModePort());
  AddLine(texts->startLine);
  TCPServer = std::make_unique<server::TTcpServer>(HandlerFactoryFor(InterfaceMode, this));
  TCPServer->Start(port);
}

void TMainForm::StopServer() {
  if (TCPServer == nullptr) return;
  TCPServer->Stop();
  AddLine(ToUtf8(kStopLine));
}

uint16_t TMainForm::ServerPort() const { return TCPServer != nullptr ? TCPServer->LocalPort() : 0; }

void TMainForm::AddLine(const std::string& line) { ui_->InfoMemo->appendPlainText(FromUtf8(line)); }

void TMainForm::ShowModal() {
  show();
  if (closeAccepted_) return;
  QEventLoop run;
  modalRun_ = &run;
  run.exec();
  modalRun_ = nullptr;
  hide();
}

void TMainForm::CloseAccepted() {
  closeAccepted_ = true;
  // Dialogs are given up innermost first; each one's own run has to end
  // before the next can be reached, hence one per turn of the event loop.
  QWidget* modal = QApplication::activeModalWidget();
  if (modal != nullptr && modal != this) {
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->reject();
    } else {
      modal->close();
    }
    QTimer::singleShot(0, this, &TMainForm::CloseAccepted);
    return;
  }
  close();
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (!closeAccepted_ && !CheckAdminPassword()) {
    event->ignore();
    return;
  }
  closeAccepted_ = true;
  event->accept();
  if (modalRun_ != nullptr) modalRun_->quit();
}

void TMainForm::ExitActionExecute() { close(); }

void TMainForm::OptionActionExecute() {
  RunHandler(this, [] {
    if (!CheckAdminPassword()) return;
    switch (InterfaceMode) {
      case kDoorlockMode:
        if (device::DoorlockDevice != nullptr) device::DoorlockDevice->ShowOptions();
        break;
      // The police and member-card devices' options join here with their modes.
      default:
        break;
    }
  });
}

void TMainForm::ChangePasswordActionExecute() {
  RunHandler(this, [] {
    if (CheckAdminPassword()) ShowChangePasswordDialog();
  });
}

void TMainForm::TestActionExecute() {
  RunHandler(this, [] {
    switch (InterfaceMode) {
      case kDoorlockMode:
        if (device::DoorlockDevice != nullptr) ShowDoorlockTestForm();
        break;
      // The police guest text and the member-card test window join here with their modes.
      default:
        break;
    }
  });
}

void TMainForm::AboutActionExecute() {
  RunHandler(this, [] { ShowAbout(); });
}

}  // namespace vqtm::forms
