/*
 * Two file-local classes put the board measurement and the gain computation behind the
 * InfieldWhiteBalance interface. The service itself holds no state; what belongs to one sensor and
 * board file lives in the object that board() returns.
 */
#include "src/Projector/InfieldWhiteBalanceService.h"

#include "src/Projector/WhiteBalanceMeasurement.h"

namespace Kyr::Projector {

namespace {

class BoardMeasurement final : public InfieldWhiteBalance::Board {
public:
    BoardMeasurement(ProjectorBoard::ConstCamera sensor, const Vek_1_1::String& boardFile, VgOrvandine* device)
        : m_board(std::move(sensor), boardFile, device)
    {
    }
    bool measure(cv::Mat& image, std::array<double, 3>& colour) override
    {
        // The measurement also wants a contour to fill; it is dropped here, as the interface
        // passes on just the image and the colour.
        std::vector<cv::Point2f> contour;
        return m_board.calculateWhiteBalancingFromImg(image, colour[0], colour[1], colour[2], contour);
    }

private:
    WhiteBalancingFromInfieldBoard m_board;
};

class Service final : public InfieldWhiteBalance {
public:
    // Each call builds a new measurement, which the caller owns.
    std::unique_ptr<InfieldWhiteBalance::Board> board(ProjectorBoard::ConstCamera colourSensor,
                                                      const Vek_1_1::String& boardFile, VgOrvandine* device) const override
    {
        return std::make_unique<BoardMeasurement>(std::move(colourSensor), boardFile, device);
    }
    std::array<int, 3> gains(const std::array<double, 3>& colour, const std::array<int, 3>& current) const override
    {
        std::array<int, 3> out{};
        computeRgbGains(colour[0], colour[1], colour[2], current[0], current[1], current[2], out[0], out[1], out[2]);
        return out;
    }
};

} // namespace

const InfieldWhiteBalance& infieldWhiteBalance()
{
    // Built on the first call and shared by later ones; callers hold a reference and must not
    // delete it.
    static const Service service;
    return service;
}

} // namespace Kyr::Projector
