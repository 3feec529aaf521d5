// Answers whether the administrator password on standard input (one line)
// opens the windows of the service in the given program folder: the service's
// own reading of the password from "Option.ini", else the initial one of
// Install.ini, and its own check.
//
//   installed_password_check <program folder>   exit 0: accepted, 1: refused
#include <stdlib.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "service/settings/SysOptionUnit.h"

int main(int argc, char** argv) {
  std::string password;
  if (argc != 2 || !std::getline(std::cin, password)) {
    std::cerr << "usage: installed_password_check <program folder> < password\n";
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  ::setenv("VQTM_INSTALL", (folder / "Install.ini").c_str(), 1);
  vqtm::settings::TSysOption options(folder / "Option.ini");
  options.Load();
  return options.CheckPassword(password) ? 0 : 1;
}
