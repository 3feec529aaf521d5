// cardprobe: the lock database test tool.
#include <QApplication>

#include "platform/widgets/ChineseDesktop.h"
#include "tools/cardprobe/tmnewdll.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  vqtm::widgets::UseChineseDesktop(application);
  // The window lives on main's stack and is destroyed after the event loop ends.
  vqtm::cardprobe::TFormmain Formmain;
  Formmain.show();
  return application.exec();
}
