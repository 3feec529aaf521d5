// The main window's text box, as the Qt-free core sees it.
//
// The server's start and stop lines go there, and every request handler is
// given it when it is created. The main window implements it; the headless run
// and the tests use one of their own. It is written on the main thread only.
#pragma once

#include <string>

namespace vqtm::server {

class TInfoMemo {
 public:
  virtual ~TInfoMemo() = default;
  // Appends one line (UTF-8).
  virtual void AddLine(const std::string& line) = 0;
};

}  // namespace vqtm::server
