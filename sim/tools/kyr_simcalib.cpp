// Makes a capture of the calibration world with its ground truth (see
// sim/calibration/CaptureCommand.h for the arguments).
#include "sim/calibration/CaptureCommand.h"

#include <iostream>

int main(int argc, char** argv)
{
    return sim::runSimCalib(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}
