// Feeds arbitrary bytes to the readers of board files (OpenCV file storage,
// through the file storage check): the calibration object's board coordinate
// file, the coded-board description of the board detector, the in-field
// board and the board date of the factory calibration. The first byte picks
// the reader. The calibration object keeps its model when it refuses a file
// and holds a grid of at least 2 x 2 distinct, finite circles when it takes one.
#include "src/Calibration/Calibration.h"
#include "src/Calibration/ExtendedBoardDetector.h"
#include "src/FactoryCalibration/CameraCalibrationHelpers.h"
#include "src/Infield/InfieldBoard.h"

#include "fuzz/FuzzScratchFile.h"

#include "TamLib/Models.h"
#include "TamLib/SyncMessageBox.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace {

void readBoardCoordinates(const std::string& file)
{
    Calibration c;
    c.setCalibrationMarkerByBoard(0, {4, 11}, 0.02f);
    if (!c.initFromFile(file.c_str())) {
        if (c.boardSize() != cv::Size(4, 11) || c.markers().at(0).size() != 44)
            std::abort(); // a refused file changed the model
        return;
    }
    // An accepted file gives a grid of at least 2 x 2 circles at distinct, finite places.
    const cv::Size size = c.boardSize();
    const auto& grid = c.markers().at(0);
    if (size.width < 2 || size.height < 2 || grid.size() != static_cast<std::size_t>(size.width) * size.height)
        std::abort();
    for (const auto& m : grid)
        if (!std::isfinite(m.position.x) || !std::isfinite(m.position.y) || !std::isfinite(m.position.z))
            std::abort();
    if (grid[0].position == grid[1].position)
        std::abort(); // a grid unit of 0
}

void readBoardDate(const Vek_1_1::String& file)
{
    static const bool silent = (Tamv6m2p4i30t0::setMessageBoxPresenter(
                                    [](const Vek_1_1::String&, unsigned, bool) { return Tamv6m2p4i30t0::MessageBoxAnswer::Ok; }),
                                true);
    (void)silent;
    const auto at = std::chrono::system_clock::from_time_t(1577880000);
    FactoryCalib::readDateFromCalibParams(file, [at] { return at; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t pick = data[0] % 4;
    const std::string file = fuzz_support::scratchFile("board.yml", data + 1, size - 1).string();
    const Vek_1_1::String path(file.c_str());
    switch (pick) {
    case 0: readBoardCoordinates(file); break;
    case 1: ExtendedBoardDetector().loadFromFile(path); break;
    case 2: InfieldBoard().readFile(path); break;
    default: readBoardDate(path); break;
    }
    Tamv6m2p4i30t0::Models::clearLog();
    return 0;
}
