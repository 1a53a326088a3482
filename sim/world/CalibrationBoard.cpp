/*
 * Builds an ideal board, a repeatable set of poses for it, and the pixels at which a camera sees
 * its points. The three steps chain: a point list from make() and a pose from
 * calibrationBoardPoses() go into boardPointImages(). Nothing is kept between calls, and noise is
 * hashed from the seed and the point's index, so equal arguments repeat the result.
 */
#include "sim/world/CalibrationBoard.h"

#include "sim/world/GroundTruth.h"
#include "sim/world/Random.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

namespace sim {

namespace {

cv::Matx33d rotationXYZ(double ax, double ay, double az)
{
    const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay);
    const double cz = std::cos(az), sz = std::sin(az);
    const cv::Matx33d Rx(1, 0, 0, 0, cx, -sx, 0, sx, cx);
    const cv::Matx33d Ry(cy, 0, sy, 0, 1, 0, -sy, 0, cy);
    const cv::Matx33d Rz(cz, -sz, 0, sz, cz, 0, 0, 0, 1);
    // Applies the turn about x first, then y, then z; another order gives other poses.
    return Rz * Ry * Rx;
}

// A standard normal value from two hashed uniforms (Box-Muller).
double gaussian(std::uint64_t seed, std::int64_t a, std::int64_t b)
{
    // Taking the uniform from 1 keeps 0 out of the logarithm, which would make the result
    // infinite.
    const double u1 = 1.0 - unitFloat(hashKey(seed, a, b, 1)); // (0, 1]
    const double u2 = unitFloat(hashKey(seed, a, b, 2));
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * CV_PI * u2);
}

} // namespace

CalibrationBoard CalibrationBoard::make(int rows, int perRow, double spacing, double margin)
{
    CalibrationBoard board;
    // Includes the half-pitch shift of odd rows: 6 circles at 0.03 span 11 * 0.03 = 0.33, from
    // -0.165 in even rows to +0.165 in odd ones.
    const double width = (2 * (perRow - 1) + 1) * spacing;
    const double height = (rows - 1) * spacing;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < perRow; ++c)
            board.points[0].emplace_back((2 * c + r % 2) * spacing - width / 2, r * spacing - height / 2, 0.0);
    const double hx = width / 2 + margin, hy = height / 2 + margin;
    const std::pair<double, double> around[] = {{-hx, -hy}, {0.0, -hy}, {hx, -hy}, {hx, 0.0},
                                                {hx, hy},   {0.0, hy},  {-hx, hy}, {-hx, 0.0}};
    for (const auto& [x, y] : around)
        board.points[1].emplace_back(x, y, 0.0);
    return board;
}

std::vector<Pose> calibrationBoardPoses(int count)
{
    std::vector<Pose> poses;
    for (int i = 0; i < count; ++i) {
        // Walks distance, shift and tilt through different combinations.
        const double distance = 0.5 + 0.4 * ((i * 7) % 5) / 4.0;
        // The angle depends on count, so pose i of a longer set is not pose i of a shorter one.
        // For i = 2 of 15 the distance is 0.9, the shift 0.225 and the angle 48 degrees.
        const double angle = 2.0 * CV_PI * i / std::max(count, 1);
        const double shift = 0.25 * distance * ((i % 3) / 2.0);
        const cv::Vec3d centre(shift * std::cos(angle), 0.8 * shift * std::sin(angle), distance);
        const double tiltX = 0.5 * std::sin(1.7 * i + 0.3);
        const double tiltY = 0.5 * std::cos(1.3 * i + 0.9);
        const double roll = 0.3 * std::sin(0.9 * i);
        poses.push_back({rotationXYZ(tiltX, tiltY, roll), centre});
    }
    return poses;
}

std::vector<BoardPointImage> boardPointImages(const Tamv6m2p4i30t0::CameraSensor& camera, const Pose& boardToRig,
                                              const std::vector<cv::Vec3d>& points, double noisePx,
                                              std::uint64_t seed)
{
    const cv::Vec3d centre = cameraCentre(camera, boardToRig); // in board coordinates
    const cv::Size size = camera.imageSize();
    std::vector<BoardPointImage> out;
    for (std::size_t i = 0; i < points.size(); ++i) {
        BoardPointImage image;
        const std::optional<cv::Point2d> p = projectWorld(camera, boardToRig, points[i]);
        // One test serves the whole board, since a plane shows the same side at all its points.
        const bool front = centre[2] < 0; // the board's front faces -z
        if (p && front && p->x >= 0 && p->y >= 0 && p->x <= size.width - 1 && p->y <= size.height - 1) {
            image.truePixel = *p;
            const auto key = static_cast<std::int64_t>(i);
            // Noise comes after the visibility test, so a seen point's noisy pixel may lie just
            // outside the image. The keys hold no camera: two cameras given the same seed get the
            // same noise for point i.
            image.pixel = *p + cv::Point2d(noisePx * gaussian(seed, key, 0), noisePx * gaussian(seed, key, 1));
            image.seen = true;
        }
        // Unseen points are added too, with seen false, so entry i always belongs to points[i].
        out.push_back(image);
    }
    return out;
}

} // namespace sim
