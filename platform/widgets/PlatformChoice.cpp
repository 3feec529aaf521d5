#include "platform/widgets/PlatformChoice.h"

#include <stdlib.h>

#include <QGuiApplication>

#include "platform/widgets/OffscreenNoise.h"

namespace vqtm::widgets {
namespace {

// Set by ChoosePlatform when offscreen is only the fallback for this display.
std::optional<std::string> namedDisplay;

std::string Environment(const char* name) {
  const char* value = ::getenv(name);
  return value != nullptr ? value : "";
}

// What Qt 6 tries by itself on Linux when no platform is chosen: X11, with
// Wayland before it in a Wayland session.
std::string WindowedPlatforms() {
  return Environment("XDG_SESSION_TYPE") == "wayland" ? "wayland;xcb" : "xcb";
}

}  // namespace

void ChoosePlatform() {
  namedDisplay.reset();
  // Qt takes an empty value for none.
  const std::string chosen = Environment("QT_QPA_PLATFORM");
  if (!chosen.empty()) {
    if (chosen == "offscreen") QuietOffscreenNoise();
    return;
  }
  std::string display = Environment("DISPLAY");
  if (display.empty()) display = Environment("WAYLAND_DISPLAY");
  if (display.empty()) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QuietOffscreenNoise();
    return;
  }
  ::setenv("QT_QPA_PLATFORM", (WindowedPlatforms() + ";offscreen").c_str(), 1);
  namedDisplay = display;
  HoldPlatformMessages();
}

std::optional<std::string> UnreachableDisplay() {
  if (!namedDisplay) return std::nullopt;
  const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
  SettlePlatformMessages(offscreen);
  if (!offscreen) return std::nullopt;
  return namedDisplay;
}

}  // namespace vqtm::widgets
