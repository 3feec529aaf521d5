// cardprobe: the lock database test tool.
#include <QApplication>

#include "tools/cardprobe/tmnewdll.h"

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  vqtm::cardprobe::TFormmain Formmain;
  Formmain.show();
  return application.exec();
}
