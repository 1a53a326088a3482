// Scanner frames of the simulated rig: the laser dots that hit a plane,
// seen by both infrared cameras with pixel noise, triangulated by the
// laser-dot reconstructor and placed in the colour camera, as the device's
// sparse rows (colour pixel x, y, point x, y, z in rig coordinates), with a
// colour image of a striped texture on the plane. The plane is the truth.
#pragma once

#include "tests/support/ReconstructionFixture.h"
#include "tests/support/CreatorFixture.h"

#include <opencv2/core.hpp>

namespace creator_test {

struct WorldPlane {
    cv::Vec3d point{0, 0, 0.7};
    cv::Vec3d normal = cv::normalize(cv::Vec3d(0.15, -0.1, -1.0));
    double signedDistance(const cv::Vec3d& x) const { return normal.dot(x - point); }
    // Stripes 2 cm wide across world x: the colour a point of the plane shows.
    static cv::Vec3b texture(const cv::Vec3d& x)
    {
        const long stripe = std::lround(std::floor(x[0] / 0.02));
        return stripe % 2 == 0 ? cv::Vec3b(200, 40, 10) : cv::Vec3b(20, 180, 90);
    }
};

// The plane in the coordinates of a rig at `pose` (world to rig).
inline sim::Scene planeSeenFrom(const WorldPlane& plane, const Pose& pose)
{
    sim::Scene scene;
    scene.addPlane(pose.apply(plane.point), pose.R * plane.normal, 0.8);
    return scene;
}

// The device's sparse rows for the rig at `pose`.
inline cv::Mat simulatedDots(const WorldPlane& plane, const Pose& pose, double noisePx, unsigned seed)
{
    const recon_test::World& w = recon_test::world();
    const recon_test::Frame f = w.project(planeSeenFrom(plane, pose), {}, noisePx, seed);
    Reconstructor_laserdots_3D r = w.makeReconstructor();
    std::vector<cv::Point3f> points;
    std::vector<std::int32_t> flags;
    r.triangulatePoints(f.dots0, f.dots1, points, flags, false);
    std::vector<cv::Point2f> pixels;
    w.rig.color->projectPoints(points, pixels, true, false);
    const cv::Size size = w.rig.color->imageSize();
    cv::Mat rows(0, 9, CV_32F);
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i < flags.size() && (flags[i] & (Reconstructor_laserdots_3D::kUnsafe | Reconstructor_laserdots_3D::kNoNeighbour)))
            continue;
        const cv::Point2f& p = pixels[i];
        if (!(p.x >= 0 && p.y >= 0 && p.x <= size.width - 0.51f && p.y <= size.height - 0.51f)) continue;
        const cv::Mat row = (cv::Mat_<float>(1, 9) << p.x, p.y, points[i].x, points[i].y, points[i].z, 0, 0, 0, 0);
        rows.push_back(row);
    }
    return rows;
}

// The colour camera's image of the textured plane for the rig at `pose`.
inline cv::Mat simulatedColour(const WorldPlane& plane, const Pose& pose)
{
    const auto& sensor = recon_test::world().rig.color;
    const cv::Size size = sensor->imageSize();
    std::vector<cv::Point2f> pixels;
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) pixels.emplace_back(static_cast<float>(x), static_cast<float>(y));
    std::vector<cv::Point3f> rays;
    sensor->rayReconstruction(pixels, rays, true);
    const Pose toWorld = pose.inverse();
    const cv::Vec3d origin = toWorld.apply(sensor->center());
    cv::Mat image(size, CV_8UC3, cv::Scalar(0, 0, 0));
    for (std::size_t i = 0; i < rays.size(); ++i) {
        const cv::Vec3d d = toWorld.R * cv::Vec3d(rays[i].x, rays[i].y, rays[i].z);
        const double denominator = plane.normal.dot(d);
        if (std::abs(denominator) < 1e-9) continue;
        const double s = plane.normal.dot(plane.point - origin) / denominator;
        if (s <= 0) continue;
        image.at<cv::Vec3b>(static_cast<int>(i) / size.width, static_cast<int>(i) % size.width) =
            WorldPlane::texture(origin + s * d);
    }
    return image;
}

// The sequence camera of the simulated rig: the colour camera's model and sensor.
inline void useRigCamera(Tamv6m2p4i30t0::Sequence& sequence)
{
    const auto& sensor = recon_test::world().rig.color;
    cv::Mat K, D;
    sensor->getBestFitCVModel(K, D);
    Vek_1_1::Mat4d<double> intrinsic = Vek_1_1::Mat4d<double>::identity();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) intrinsic(r, c) = K.at<double>(r, c);
    sequence.camera()->intrinsic(intrinsic);
    sequence.camera()->width(static_cast<std::uint32_t>(sensor->imageSize().width));
    sequence.camera()->height(static_cast<std::uint32_t>(sensor->imageSize().height));
    std::vector<double> d(5, 0.0);
    for (int i = 0; i < 5 && i < static_cast<int>(D.total()); ++i) d[static_cast<std::size_t>(i)] = D.at<double>(i);
    sequence.camera()->distortion(d);
    sequence.cameraSensor(Tamv6m2p4i30t0::Sequence::SensorPtr(new Tamv6m2p4i30t0::SequenceCameraSensor(sensor->duplicate())));
}

} // namespace creator_test
