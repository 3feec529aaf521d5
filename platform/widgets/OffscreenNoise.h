// Qt has a few things to say on the offscreen platform that mean nothing to
// whoever runs a program without a display: that it picked a runtime folder
// itself, and that the platform cannot pass a window's size hints on. Both
// are about windows nobody sees. A program that falls back to the offscreen
// platform because the display it was given cannot be reached hears from Qt
// why the windowed platform failed as well; it says that itself, in a line of
// its own.
#pragma once

namespace vqtm::widgets {

// Installs a Qt message handler that drops those two messages and passes
// every other one on to the handler that was in place. Call before the
// application object is created: the first of them comes from its start.
void QuietOffscreenNoise();

// For a start whose platform is not known until the application object
// exists (a display is named, and offscreen is the fallback): installs the
// handler with Qt's messages about loading a platform, and the offscreen
// noise, held back. A fatal message lets the held ones go first, so a start
// that fails altogether still tells why. Call before the application object.
void HoldPlatformMessages();

// Once the application object exists, after HoldPlatformMessages. On the
// offscreen platform the held messages are dropped but for debug lines,
// which the user turned on, and the noise is dropped from then on; on
// any other platform the held messages go out as they came, in their order,
// and nothing more is held or dropped.
void SettlePlatformMessages(bool offscreen);

}  // namespace vqtm::widgets
