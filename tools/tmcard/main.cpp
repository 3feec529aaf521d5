#include <iostream>

#include "tools/tmcard/TmCard.h"

// Passes the arguments after the program name to tmcard, with standard streams.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return vqtm::tmcard::RunTmCard(args, std::cout, std::cerr);
}
