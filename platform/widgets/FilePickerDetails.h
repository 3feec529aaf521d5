// Qt's own file picker formats the sizes and times of its detail view from
// the system locale, not from the default locale the windows are set to; on
// a machine whose system locale is not Chinese they come out in another
// language than the rest of the picker.
#pragma once

class QFileDialog;

namespace vqtm::widgets {

// Shows the picker's file sizes and last-written times as the default locale
// formats them. Call before the picker is shown.
void FormatFileDetailsInTheDefaultLocale(QFileDialog& picker);

}  // namespace vqtm::widgets
