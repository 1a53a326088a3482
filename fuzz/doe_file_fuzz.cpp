// Feeds arbitrary bytes to the reader of the projector's DOE design file
// (OpenCV file storage, through the file storage check). A design that reads
// has no more bright dots than dots.
#include "src/Reconstruction/PatternRotationDetector.h"

#include "fuzz/FuzzScratchFile.h"

#include "TamLib/Models.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string file = fuzz_support::scratchFile("doe.yml", data, size).string();
    Kyr::Tools::PatternRotationDetector detector;
    if (detector.loadOriginalPattern(file) == 0 && detector.getBrightDots().size() > detector.getAllDots().size())
        std::abort();
    Tamv6m2p4i30t0::Models::clearLog();
    return 0;
}
