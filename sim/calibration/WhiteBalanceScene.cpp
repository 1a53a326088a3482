/*
 * Two reflectance images, one with the board and one without, are drawn once in the constructor.
 * Each colour request then only picks one of them, exposes it with per-channel light factors and
 * turns it into a Bayer mosaic, so a frame needs no new projection. Requests marked infrared, or
 * for a camera index other than 2, go to the ambient source instead.
 */
#include "sim/calibration/WhiteBalanceScene.h"

#include "sim/world/ColourRenderer.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <stdexcept>

namespace sim {

namespace {
// Gains are clamped first, so the factor stays within 1 to 3.96; gain 50 gives 2.48.
double gainFactor(int gain) { return 1.0 + 2.96 * std::clamp(gain, 0, 100) / 100.0; }
// Applies b first and then a: a.R * (b.R * x + b.t) + a.t.
Pose compose(const Pose& a, const Pose& b) { return {a.R * b.R, a.R * b.t + a.t}; }
} // namespace

WhiteBalanceImageSource::WhiteBalanceImageSource(const ScannerRig& rig, WhiteBalanceSceneConfig config)
    : m_config(config), m_board(infieldBoard()), m_renderer(rig.color, 4)
{
    const Pose rigToColour{rig.color->rotation(), rig.color->translation()};
    const Pose colourToRig = rigToColour.inverse();
    // The board's centre on the colour camera's axis, its face towards the camera.
    const cv::Point2d centre(m_board.outline.x + m_board.outline.width / 2, m_board.outline.y + m_board.outline.height / 2);
    Pose boardToColour;
    boardToColour.t = cv::Vec3d(-centre.x, -centre.y, m_config.distance);
    const Pose boardToRig = compose(colourToRig, boardToColour);
    const PlacedBoard placed{&m_board, boardToRig};
    m_reflectance = m_renderer.render({placed}, Pose{}, 0.15f);
    m_empty = m_renderer.render({}, Pose{}, 0.15f);
    // A specular patch on the paper near the board's centre: every channel saturates.
    const cv::Vec3d c = boardToRig.apply(cv::Vec3d(centre.x + 0.0175, centre.y, 0.0));
    std::vector<cv::Point3d> at{{c[0], c[1], c[2]}};
    std::vector<cv::Point2d> px;
    rig.color->projectPoints(at, px, true, false);
    if (!px.empty())
        cv::circle(m_reflectance, px.front(), 6, cv::Scalar(2.0), cv::FILLED);
}

void WhiteBalanceImageSource::render(const KyrSim::ExposureRequest& request, cv::Mat& image)
{
    if (request.infrared || request.cameraIndex != 2) {
        m_ambient.render(request, image);
        return;
    }
    GreyExposure exposure;
    exposure.level = m_config.level;
    // The seed depends only on the frame index, so drawing the same frame again passes the same
    // seed.
    exposure.readNoise = m_config.noise;
    exposure.shotNoise = 0.0;
    exposure.seed = static_cast<std::uint64_t>(request.frameIndex) + 1;
    // BGR light factors: response times the gain's factor.
    const cv::Vec3d light(m_config.response[2] * gainFactor(request.colourGains[2]),
                          m_config.response[1] * gainFactor(request.colourGains[1]),
                          m_config.response[0] * gainFactor(request.colourGains[0]));
    // Response and gains are stored red first, so light was filled from index 2 down; with the
    // default response and zero gains it is (0.7, 1.0, 0.5).
    const cv::Mat bgr = exposeColour(boardVisible ? m_reflectance : m_empty, exposure, light);
    const cv::Mat raw = mosaicBayer(bgr);
    // Checked before the copy because copyTo would reallocate a destination of another size
    // instead of failing.
    if (raw.size() != image.size())
        throw std::runtime_error("white balance view does not fit the colour sensor");
    raw.copyTo(image);
}

} // namespace sim
