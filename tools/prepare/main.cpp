// zelan-prepare: see Prepare.h and `zelan-prepare --help`.
#include "Prepare.h"

#include <iostream>

int main(int argc, char* argv[]) {
    return zelan::prepare::Run(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout,
                               std::cerr);
}
