// Prints the stored form of the password read from standard input (one line),
// for an installation's Install.ini. The password never appears on a command
// line, where other users could see it.
#include <iostream>
#include <string>

#include "service/settings/SysOptionUnit.h"

int main() {
  std::string password;
  if (!std::getline(std::cin, password)) {
    std::cerr << "vqtm_password_digest: no password on standard input\n";
    return 2;
  }
  vqtm::settings::TSysOption holder{std::filesystem::path()};
  holder.SetPassword(password);
  std::cout << holder.Password << '\n';
  return 0;
}
