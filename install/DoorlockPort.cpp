// Prints the TCP port on which the service of a program folder listens in
// door-lock mode, read from the folder's "Option.ini" by the service's own
// code, for set-up scripts that tell the operator where to connect.
//
//   vqtm_doorlock_port <program folder>
#include <exception>
#include <filesystem>
#include <iostream>

#include "service/core/InterfaceModeUnit.h"
#include "service/settings/SysOptionUnit.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: vqtm_doorlock_port <program folder>\n";
    return 2;
  }
  vqtm::settings::TSysOption options(std::filesystem::path(argv[1]) / "Option.ini");
  try {
    options.Load();
    std::cout << vqtm::core::ListeningPort(vqtm::core::kDoorlockMode, options) << '\n';
  } catch (const std::exception& error) {
    std::cerr << "vqtm_doorlock_port: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
