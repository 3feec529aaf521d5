// The file-type choices of Qt's own file picker read their patterns as Qt
// does, where "*.*" asks for a dot in the name. On the desktop the windows
// were made for, "*.*" is every file, also one without a dot (a program, a
// data file named "HotelData"), and a choice captioned so promises that.
#pragma once

class QFileDialog;

namespace vqtm::widgets {

// Makes each "*.*" of the picker's type choices list every file, whenever
// the operator picks such a choice; the captions stay as they are. Call
// after the picker's type choices are set and before it is shown.
void ListEveryFileForStarDotStar(QFileDialog& picker);

}  // namespace vqtm::widgets
