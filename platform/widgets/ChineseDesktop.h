// The programs' windows are Chinese throughout, as on the Chinese desktop
// they were made for: the texts Qt shows itself (the buttons of a message
// box, the file picker) come from Qt's Simplified Chinese translation, what
// Qt formats itself (dates, times, file sizes) follows Chinese (China), and
// the font name the windows ask for, "宋体", finds a Song face that is
// installed here.
#pragma once

class QCoreApplication;

namespace vqtm::widgets {

// Call once, right after the application object is created. Answers whether
// Qt's Chinese translation was found; without it Qt's texts stay English.
bool UseChineseDesktop(QCoreApplication& app);

}  // namespace vqtm::widgets
