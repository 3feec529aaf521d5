#include "platform/widgets/OffscreenNoise.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace vqtm::widgets {
namespace {

enum class TNoiseMode { PassAll, Hold, DropNoise };

// A message kept back, with what its context pointed to copied out.
struct THeldMessage {
  QtMsgType type;
  std::string file;
  int line;
  std::string function;
  std::string category;
  QString message;
};

std::mutex turn;
TNoiseMode mode = TNoiseMode::PassAll;
std::vector<THeldMessage> held;
QtMessageHandler passOn = nullptr;

bool IsOffscreenNoise(const QString& message) {
  return message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set, defaulting to ")) ||
         message == QLatin1String("This plugin does not support propagateSizeHints()");
}

// Qt's platform plugins and their loader log under "qt.qpa.*".
bool IsAboutThePlatform(const QMessageLogContext& context) {
  return context.category != nullptr && QByteArray(context.category).startsWith("qt.qpa.");
}

// A context's texts may be null; a held copy keeps them as empty texts.
std::string OrEmpty(const char* text) { return text != nullptr ? text : ""; }
const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

void PassOn(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (passOn != nullptr) {
    passOn(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", qPrintable(message));
  }
}

void PassOn(const std::vector<THeldMessage>& messages) {
  for (const THeldMessage& m : messages) {
    const QMessageLogContext context(OrNull(m.file), m.line, OrNull(m.function), OrNull(m.category));
    PassOn(m.type, context, m.message);
  }
}

void HandleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  std::vector<THeldMessage> letGo;
  {
    std::lock_guard<std::mutex> lock(turn);
    if (mode == TNoiseMode::DropNoise && IsOffscreenNoise(message)) return;
    if (mode == TNoiseMode::Hold) {
      if (type != QtFatalMsg && (IsAboutThePlatform(context) || IsOffscreenNoise(message))) {
        held.push_back({type, OrEmpty(context.file), context.line, OrEmpty(context.function),
                        OrEmpty(context.category), message});
        return;
      }
      // The program ends with this one: what led to it goes out first.
      if (type == QtFatalMsg) letGo.swap(held);
    }
  }
  PassOn(letGo);
  PassOn(type, context, message);
}

void InstallHandler(TNoiseMode startMode) {
  {
    std::lock_guard<std::mutex> lock(turn);
    mode = startMode;
  }
  const QtMessageHandler previous = qInstallMessageHandler(HandleMessage);
  // Installed twice, the handler must not pass messages on to itself.
  if (previous != HandleMessage) passOn = previous;
}

}  // namespace

void QuietOffscreenNoise() { InstallHandler(TNoiseMode::DropNoise); }

void HoldPlatformMessages() { InstallHandler(TNoiseMode::Hold); }

void SettlePlatformMessages(bool offscreen) {
  std::vector<THeldMessage> letGo;
  {
    std::lock_guard<std::mutex> lock(turn);
    if (mode != TNoiseMode::Hold) return;
    mode = offscreen ? TNoiseMode::DropNoise : TNoiseMode::PassAll;
    letGo.swap(held);
  }
  // Debug lines come only when the user turned them on.
  if (offscreen) std::erase_if(letGo, [](const THeldMessage& m) { return m.type != QtDebugMsg; });
  PassOn(letGo);
}

}  // namespace vqtm::widgets
