/*
 * Turns board poses and a laser state into one frame: the mark centres and laser dots the cameras
 * see and, on request, the three images. render() collects the marks, casts the beams at a scene
 * of boxes and walls through beamScene() and dots(), and then exposes the board renders together
 * with the dot light. The renderers and beam patterns are built once in the constructor, while
 * `light` is read at each render and may be changed between frames.
 */
#include "sim/calibration/BoardScene.h"

#include "sim/world/Random.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <tuple>

#include <opencv2/imgproc.hpp>

namespace sim {

namespace {

constexpr double kBoardThickness = 0.002;

// Averages along the row over a whole number of pixels: 2.6 becomes 3, and anything that rounds to
// 1 or less changes nothing. Repeating the border pixels keeps the image's sides from darkening.
// An empty image, such as the dot light with the laser off, is passed over.
void smear(cv::Mat& image, double pixels)
{
    const int length = static_cast<int>(std::lround(pixels));
    if (length > 1 && !image.empty())
        cv::blur(image, image, cv::Size(length, 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
}

} // namespace

std::vector<DotPairTruth> pairDots(const LitPattern& lit, const PatternState& pattern, const IrImage& ir0, const IrImage& ir1)
{
    const std::vector<cv::Point2d> projected = lit.pattern.effectiveCoordinates(pattern);
    // Keyed by beam number, so the two cameras' views of a dot merge into one entry and the result
    // comes out in ascending beam order.
    std::map<int, DotPairTruth> byBeam;
    for (const IrImage* image : {&ir0, &ir1})
        for (const DotTruth& t : image->dots) {
            // The renderer's beam is a row of the lit pattern: it indexes `projected` directly,
            // but needs beamOfRow to become the beam number that is reported.
            const std::size_t row = static_cast<std::size_t>(t.beam);
            // The first camera to see the dot creates the entry, and the second fills in its own
            // image point. With one camera only, the other image point keeps its default.
            DotPairTruth& d = byBeam[lit.beamOfRow[row]];
            d.beam = lit.beamOfRow[row];
            d.world = cv::Point3f(static_cast<float>(t.world.x), static_cast<float>(t.world.y), static_cast<float>(t.world.z));
            d.projector = cv::Point2f(static_cast<float>(projected[row].x), static_cast<float>(projected[row].y));
            (image == &ir0 ? d.ir0 : d.ir1) = cv::Point2f(t.image);
        }
    std::vector<DotPairTruth> out;
    out.reserve(byBeam.size());
    for (const auto& [beam, d] : byBeam)
        out.push_back(d);
    return out;
}

// Members are initialised in the order the class declares them, so m_all and m_bright must stay
// declared before the infrared renderers that take their patterns.
BoardScene::BoardScene(const RigTruth& truth, std::vector<BoardLayout> boards, std::vector<Scene::Plane> walls,
                       double background, int supersampling)
    : m_truth(truth), m_boards(std::move(boards)), m_walls(std::move(walls)), m_background(background),
      m_colour(truth.rig.color, supersampling), m_ir0(truth.rig.ir0, supersampling), m_ir1(truth.rig.ir1, supersampling),
      m_all(truth.litPattern(false)), m_bright(truth.litPattern(true)), m_irAll(truth.rig, m_all.pattern),
      m_irBright(truth.rig, m_bright.pattern)
{
    if (m_boards.empty())
        throw std::invalid_argument("a board scene holds at least one board");
}

// Expects one pose per board, which render() has checked. The walls are included so that beams
// passing the boards have something to land on.
Scene BoardScene::beamScene(const std::vector<Pose>& boardToWorld) const
{
    Scene scene;
    for (std::size_t b = 0; b < m_boards.size(); ++b) {
        const cv::Rect2d& o = m_boards[b].outline;
        // z points into the board, so the centre lies 1 mm deep, which puts the box's front face
        // on the print at z = 0.
        const cv::Vec3d centre = boardToWorld[b].apply({o.x + o.width / 2, o.y + o.height / 2, kBoardThickness / 2});
        scene.addBox(centre, {o.width / 2, o.height / 2, kBoardThickness / 2}, 1.0, boardToWorld[b].R);
    }
    for (const Scene::Plane& wall : m_walls)
        scene.addPlane(wall.point, wall.normal, 1.0);
    return scene;
}

std::vector<DotPairTruth> BoardScene::dots(const Scene& scene, const Pose& worldToRig, Laser laser,
                                           const PatternState& pattern, double laserDistance, cv::Mat& light0,
                                           cv::Mat& light1, bool images) const
{
    const bool bright = laser == Laser::Bright;
    const LitPattern& lit = bright ? m_bright : m_all;
    const IrRenderer& renderer = bright ? m_irBright : m_irAll;
    IrExposure exposure;
    // Ambient light and noise are off here because render() adds them when it exposes the boards;
    // otherwise they would enter the image twice.
    exposure.ambient = 0.0;
    exposure.readNoise = 0.0;
    exposure.shotNoise = 0.0;
    exposure.pattern = pattern;
    // Grows with the square of the distance to offset the fall-off of the light: twice the
    // laserDistance gives four times the gain.
    exposure.dotGain = light.dimPeak * laserDistance * laserDistance / m_truth.config.dimBrightness;
    // One cast serves both cameras, so their dots come from the same hits and can be paired by
    // row.
    const std::vector<BeamHit> beams = renderer.castBeams(scene, worldToRig, pattern);
    const IrImage ir0 = renderer.render(VgCaptureCalibration::kIr0, scene, worldToRig, exposure, beams);
    const IrImage ir1 = renderer.render(VgCaptureCalibration::kIr1, scene, worldToRig, exposure, beams);
    if (images) {
        // Expresses the dots in units of the level render() exposes at with the laser on: a peak
        // of 90 becomes 1.5 at a level of 60. Both places must use the same level.
        ir0.image.convertTo(light0, CV_32F, 1.0 / light.irLevelLaser);
        ir1.image.convertTo(light1, CV_32F, 1.0 / light.irLevelLaser);
    }
    return pairDots(lit, pattern, ir0, ir1);
}

BoardFrame BoardScene::render(const Pose& worldToRig, const std::vector<Pose>& boardToWorld, Laser laser,
                              const PatternState& pattern, double laserDistance, std::uint64_t seed, bool images,
                              double motionBlurPx) const
{
    if (boardToWorld.size() != m_boards.size())
        throw std::invalid_argument("a board frame needs one pose per board");
    std::vector<PlacedBoard> placed;
    for (std::size_t b = 0; b < m_boards.size(); ++b)
        placed.push_back({&m_boards[b], boardToWorld[b]});

    BoardFrame frame;
    // Marks are listed by camera, then by board, and do not depend on the laser or on `images`.
    for (int channel : {VgCaptureCalibration::kColor, VgCaptureCalibration::kIr0, VgCaptureCalibration::kIr1})
        for (const PlacedBoard& b : placed)
            for (const MarkImage& m : observeMarks(*m_truth.rig.sensor(channel), b, worldToRig))
                if (m.seen)
                    frame.marks.push_back({channel, m.board, static_cast<int>(m.role), m.id, cv::Point2f(m.pixel)});

    cv::Mat light0, light1;
    if (laser != Laser::Off)
        frame.dots = dots(beamScene(boardToWorld), worldToRig, laser, pattern, laserDistance, light0, light1, images);
    // Marks and dots are complete at this point, so truth without images skips the board renders
    // and exposures.
    if (!images)
        return frame;

    GreyExposure exposure;
    exposure.blurSigma = light.blurSigma;
    // The mean of n grabs of a still scene: the noise variance over n.
    const double grabs = std::max(1, light.averagedGrabs);
    // With 4 grabs the read noise falls from 2.0 to 1.0, and shotNoise to a quarter. The lower
    // limit of 1 above keeps a count of 0 from dividing by zero.
    exposure.readNoise = light.readNoise / std::sqrt(grabs);
    exposure.shotNoise /= grabs;
    cv::Mat colour = m_colour.render(placed, worldToRig, static_cast<float>(m_background));
    // Smeared before the exposure, so that motion blurs the light but not the noise. The positions
    // in frame.marks and frame.dots stay those of the unblurred view.
    smear(colour, motionBlurPx);
    exposure.level = light.colourLevel;
    exposure.seed = hashKey(seed, VgCaptureCalibration::kColor);
    frame.colour = exposeColour(colour, exposure, light.colourCast);

    // The same exposure goes on to the infrared images: blur and noise carry over, while level and
    // seed are replaced.
    exposure.level = laser == Laser::Off ? light.irLevel : light.irLevelLaser;
    for (auto [channel, renderer, dotLight, out] :
         {std::tuple{VgCaptureCalibration::kIr0, &m_ir0, &light0, &frame.ir0},
          std::tuple{VgCaptureCalibration::kIr1, &m_ir1, &light1, &frame.ir1}}) {
        cv::Mat reflectance = renderer->render(placed, worldToRig, static_cast<float>(m_background));
        smear(reflectance, motionBlurPx);
        smear(*dotLight, motionBlurPx);
        // Mixing in the channel gives each camera its own noise seed from the one frame seed.
        exposure.seed = hashKey(seed, channel);
        *out = exposeGrey(reflectance, exposure, *dotLight);
    }
    return frame;
}

} // namespace sim
