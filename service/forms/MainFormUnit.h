// The main window: the service's one lasting window. Creating it starts the
// TCP server on the port of the interface mode, freeing it stops the server;
// its commands open the options, the test window, the password change and the
// about box, and closing it needs the administrator password.
#pragma once

#include <QMainWindow>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "service/core/InterfaceServer.h"
#include "service/server/InfoMemo.h"

class QEventLoop;

namespace Ui {
class TMainForm;
}

namespace vqtm::forms {

// The window title of an interface mode (empty for a mode that has none).
QString InterfaceTitle(int32_t mode);

class TMainForm : public QMainWindow, public server::TInfoMemo {
  Q_OBJECT

 public:
  // FormCreate: title by mode, then the server on the mode's port. A port
  // that cannot be bound is reported in the error box (in a run without a
  // display also in the log); the window opens anyway.
  explicit TMainForm(QWidget* owner = nullptr);
  // FormDestroy: stops the server.
  ~TMainForm() override;

  // Shows the window and returns once it has been allowed to close: the run
  // of the program.
  void ShowModal();

  // Ends the run as an accepted close, without asking for the password and
  // with every open dialog given up (the service is being stopped).
  void CloseAccepted();

  // Appends one line to InfoMemo.
  void AddLine(const std::string& line) override;

  void StartServer();
  void StopServer();

  // The port the server listens on, 0 when it does not listen.
  uint16_t ServerPort() const;

 protected:
  // FormCloseQuery: every way of closing passes here.
  void closeEvent(QCloseEvent* event) override;

 private slots:
  void ExitActionExecute();
  void OptionActionExecute();
  void ChangePasswordActionExecute();
  void TestActionExecute();
  void AboutActionExecute();

 private:
  void FormCreate();
  void ServerNotListening(const std::exception& error);
  void SetUpPictures();
  void MakeRoomForInfoMemo();
  // The police device's current guest as its guest text, in a message box.
  void ShowCurrentGuest();

  std::unique_ptr<Ui::TMainForm> ui_;
  core::TInterfaceServer TCPServer{*this};
  QEventLoop* modalRun_ = nullptr;
  bool closeAccepted_ = false;
  // The memo's lines also go to standard output (a run without a display
  // whose server listens).
  bool echoLines_ = false;
};

// The main window while it exists; the password dialogs' owner.
extern TMainForm* MainForm;

}  // namespace vqtm::forms
