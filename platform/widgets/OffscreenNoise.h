// Qt has a few things to say on the offscreen platform that mean nothing to
// whoever runs a program without a display: that it picked a runtime folder
// itself, and that the platform cannot pass a window's size hints on. Both
// are about windows nobody sees.
#pragma once

namespace vqtm::widgets {

// Installs a Qt message handler that drops those two messages and passes
// every other one on to the handler that was in place. Call before the
// application object is created: the first of them comes from its start.
void QuietOffscreenNoise();

}  // namespace vqtm::widgets
