// The command-line tool: wiring only; the commands live in cli/.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    return kelpics::RunCli(args, std::cin, std::cout, std::cerr);
}
