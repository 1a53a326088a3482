// Makes a recording of the simulated world with its ground truth (see
// sim/scanner/SimRecordCommand.h for the arguments).
#include "sim/scanner/SimRecordCommand.h"

#include <iostream>

int main(int argc, char** argv)
{
    return KyrSim::runSimRecord(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
