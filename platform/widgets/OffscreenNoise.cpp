#include "platform/widgets/OffscreenNoise.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace vqtm::widgets {
namespace {

QtMessageHandler passOn = nullptr;

bool IsOffscreenNoise(const QString& message) {
  return message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to ")) ||
         message == QLatin1String("This plugin does not support propagateSizeHints()");
}

void DropOffscreenNoise(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (IsOffscreenNoise(message)) return;
  if (passOn != nullptr) {
    passOn(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(message));
  }
}

}  // namespace

void QuietOffscreenNoise() {
  const QtMessageHandler previous = qInstallMessageHandler(DropOffscreenNoise);
  // Installed twice, the handler must not pass messages on to itself.
  if (previous != DropOffscreenNoise) passOn = previous;
}

}  // namespace vqtm::widgets
