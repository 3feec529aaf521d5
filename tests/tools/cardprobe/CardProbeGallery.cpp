// Shows cardprobe's window as the operator sees it until it is closed or
// killed, for pictures taken under a virtual X display (tests/support/screenshots.sh):
//
//   cardprobe_gallery write|message
//
// "write" presses 写卡; "message" shows the box of the guest listing.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <string>

#include "platform/widgets/ChineseDesktop.h"
#include "tools/cardprobe/MessageBoxes.h"
#include "tools/cardprobe/tmnewdll.h"
#include "ui_tmnewdll.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  vqtm::widgets::UseChineseDesktop(app);
  const std::string shot = argc == 2 ? argv[1] : "";
  if (shot != "write" && shot != "message") {
    std::fprintf(stderr, "usage: cardprobe_gallery write|message\n");
    return 2;
  }
  vqtm::cardprobe::TFormmain Formmain;
  Formmain.move(40, 40);
  Formmain.show();
  if (shot == "write") {
    Formmain.Controls().Button2->click();
  } else {
    QTimer::singleShot(0, &Formmain, [&Formmain] { vqtm::cardprobe::ShowMessage("contine...", &Formmain); });
  }
  return app.exec();
}
