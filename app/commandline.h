#pragma once

// The program's own command line: --help and --version, answered on the terminal.

#include <optional>

// Looks for --help (-h) and --version (-v) in the arguments and prints the answer to standard
// output. Returns the exit status when the program should end here, nothing when it should start
// as usual. Needs no QApplication, so it answers where no display is reachable; every other
// argument is left to Qt and the program, as before.
std::optional<int> AnswerCommandLine(int argc, char *argv[]);
