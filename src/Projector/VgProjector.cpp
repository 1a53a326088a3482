/*
 * Loads the run's settings, hands out its results and paints the feedback picture. The constructor
 * reads the store once into members, while the finishing dot count is looked up at each call.
 * Sensor and matrix leave getResult and getLaserDotMatrix as copies, so a caller can change them
 * without touching the run. The functions that look at beams go through the list of the current
 * step, so the same index can mean another beam once the step changes.
 */
#include "src/Projector/VgProjector.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

#include "src/Base/AttrAccess.h"
#include "src/Base/VgLogging.h"
#include "src/Projector/ProjectorOptions.h"

namespace Kyr::Projector {

namespace {

// Rounds to the nearest pixel after the shift: (-12.4, 30.6) becomes (788, 631).
cv::Point shifted(float x, float y)
{
    return {static_cast<int>(std::lround(x + 800.0)), static_cast<int>(std::lround(y + 600.0))};
}

} // namespace

// Red covers counts up to 5, the same limit below which updateLaserDotMatrix leaves a row alone,
// so a red beam in a recalibration is one that would not be written.
cv::Scalar useCountColour(int useCount)
{
    if (useCount >= 15)
        return {0, 255, 0};
    if (useCount >= 6)
        return {0, 200, 200};
    return {0, 0, 255};
}

VgProjector::VgProjector(const ConstSensorPtr& sensor, const OptionsPtr& store)
    : projectorSensor(sensor ? sensor->duplicate() : nullptr), options(store)
{
    // Without a store the in-class initial values stay. They equal the fallbacks below, so a
    // default has to be changed in both places.
    if (!options)
        return;
    Tam::AttrContainer& o = *options;
    minBeamLength = getOptionByName<double>(o, Vek_1_1::String(L"ProjectorCalMinBeamLength"), 0.7);
    minBrightBeams = getOptionByName<int>(o, Vek_1_1::String(L"ProjectorCalMinBrightBeams"), 900);
    // The device stores the window's centre as doubles: take them as they are.
    centerBeamWindowX = static_cast<int>(std::lround(windowPosition(o, L"ProjectorCalCenterBeamWindowPositionX", 0)));
    centerBeamWindowY = static_cast<int>(std::lround(windowPosition(o, L"ProjectorCalCenterBeamWindowPositionY", -160)));
    centerBeamWindowWidth = getOptionByName<int>(o, Vek_1_1::String(L"ProjectorCalCenterBeamWindowWidth"), 200);
    centerBeamWindowHeight = getOptionByName<int>(o, Vek_1_1::String(L"ProjectorCalCenterBeamWindowHeight"), 200);
}

int VgProjector::getUseCount(int beam) const
{
    const std::vector<LaserBeam>& list = usedBeams();
    return beam >= 0 && beam < static_cast<int>(list.size()) ? list[static_cast<std::size_t>(beam)].useCount : 0;
}

int VgProjector::getMinDotNumberToFinish() const
{
    return options ? getOptionByName<int>(*options, Vek_1_1::String(L"MinProjCalibPoints"), 11300) : 11300;
}

// The sensor is handed out even while the run is unfinished; only the return value tells the two
// cases apart.
int VgProjector::getResult(SensorPtr& sensor) const
{
    sensor = projectorSensor ? projectorSensor->duplicate() : nullptr;
    return finished ? 1 : 0;
}

int VgProjector::getLaserDotMatrix(cv::Mat& out) const
{
    out = laserDotMatrix.clone();
    return out.rows;
}

// Beam i belongs to row i. All checks come before the first write, so a refused matrix is left
// unchanged.
int VgProjector::updateLaserDotMatrix(cv::Mat& m) const
{
    if (m.rows != static_cast<int>(recalibrationBeams.size())) {
        KYR_LOG(1000, L" Cannot update laser beam matrix, different sizes!");
        return 0;
    }
    if (recalibrationBeams.empty())
        return 0;
    if (m.cols < 3 || m.type() != CV_64F) {
        KYR_LOG(1000, L" Cannot update laser beam matrix, it needs three columns of doubles (%d columns)", m.cols);
        return 0;
    }
    int written = 0;
    for (std::size_t i = 0; i < recalibrationBeams.size(); ++i) {
        const LaserBeam& b = recalibrationBeams[i];
        // Rows of sparsely hit beams keep their old position: counts of 5, 6 and 20 write two
        // rows.
        if (b.useCount <= 5)
            continue;
        m.at<double>(static_cast<int>(i), 1) = b.x;
        m.at<double>(static_cast<int>(i), 2) = b.y;
        ++written;
    }
    return written;
}

cv::Mat VgProjector::getFeedbackImg()
{
    // OpenCV reuses a buffer of equal size and type, so an image returned earlier changes with
    // this redraw; clone it to keep it.
    feedbackImg = cv::Mat::zeros(1200, 1600, CV_8UC3);
    const cv::Scalar grey(100, 100, 100), window(100, 100, 180);
    cv::line(feedbackImg, {0, 600}, {1600, 600}, grey, 1, cv::LINE_8);
    cv::line(feedbackImg, {800, 0}, {800, 1200}, grey, 1, cv::LINE_8);
    // With the default window the corners are (700, 340) and (900, 540).
    const int hw = centerBeamWindowWidth / 2, hh = centerBeamWindowHeight / 2;
    const cv::Point a(centerBeamWindowX - hw + 800, centerBeamWindowY - hh + 600);
    const cv::Point b(centerBeamWindowX + hw + 800, centerBeamWindowY + hh + 600);
    cv::line(feedbackImg, {a.x, a.y}, {a.x, b.y}, window, 1, cv::LINE_8);
    cv::line(feedbackImg, {a.x, b.y}, {b.x, b.y}, window, 1, cv::LINE_8);
    cv::line(feedbackImg, {b.x, b.y}, {b.x, a.y}, window, 1, cv::LINE_8);
    cv::line(feedbackImg, {b.x, a.y}, {a.x, a.y}, window, 1, cv::LINE_8);

    const std::vector<LaserBeam>& list = getUsedBeams();
    // The magenta circles are drawn first and have the radius of the count circles below, so
    // magenta stays visible only on beams with a single point.
    if (step == Step::CentralBeam) {
        for (const LaserBeam& beam : list)
            cv::circle(feedbackImg, shifted(beam.x, beam.y), 2, {255, 0, 255}, 1, cv::LINE_8);
        for (int r = 0; r < laserDotMatrix.rows && laserDotMatrix.cols >= 3; ++r)
            cv::circle(feedbackImg,
                       shifted(static_cast<float>(laserDotMatrix.at<double>(r, 1)),
                               static_cast<float>(laserDotMatrix.at<double>(r, 2))),
                       laserDotMatrix.at<double>(r, 0) >= 0.5 ? 4 : 2, {255, 255, 255}, 1, cv::LINE_8);
    }
    for (const LaserBeam& beam : list) {
        if (beam.useCount > 1)
            cv::circle(feedbackImg, shifted(beam.x, beam.y), 2, useCountColour(beam.useCount), 1, cv::LINE_8);
        if (step < Step::CentralBeam && beam.isLong)
            cv::circle(feedbackImg, shifted(beam.x, beam.y), 4, {255, 0, 0}, 1, cv::LINE_8);
    }
    return feedbackImg;
}

} // namespace Kyr::Projector
