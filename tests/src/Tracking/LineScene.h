// A small synthetic scene for the 3-D line tests: a 640x480 camera (f = 500)
// in a sequence, frames posed on an arc around the origin looking at it, and
// line features that are the exact (or perturbed) images of a 3-D segment.
#pragma once

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/LineFeature.h"
#include "src/DataStructures/LineFeatures.h"
#include "src/DataStructures/Sequence.h"
#include "tests/support/TrackingWorld.h"

#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

namespace line_test {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

class LineScene {
public:
    LineScene()
    {
        sequence = SmartPtr<Tam::Sequence>(new Tam::Sequence());
        sequence->init();
        Vek_1_1::Mat4d<double> k = Vek_1_1::Mat4d<double>::identity();
        k(0, 0) = k(1, 1) = 500.0;
        k(0, 2) = 320.0;
        k(1, 2) = 240.0;
        sequence->camera()->intrinsic(k);
        sequence->camera()->width(640);
        sequence->camera()->height(480);
    }

    // A frame at `centre` looking at `target` (y down in the image, world z up).
    SmartPtr<Tam::Frame> addFrame(const cv::Vec3d& centre, const cv::Vec3d& target = {0, 0, 0})
    {
        const cv::Vec3d z = cv::normalize(target - centre);
        cv::Vec3d x = cv::normalize(z.cross(cv::Vec3d(0, 0, 1)));
        const cv::Vec3d y = z.cross(x);
        const cv::Matx33d R(x[0], x[1], x[2], y[0], y[1], y[2], z[0], z[1], z[2]);
        sim::Pose pose{R, -(R * centre)};
        SmartPtr<Tam::Frame> f(new Tam::Frame());
        f->init();
        f->index(static_cast<std::uint32_t>(frames.size()));
        tracking_test::TrackingWorld::setPose(*f, pose);
        sequence->add(f);
        frames.push_back(f);
        poses.push_back(pose);
        return f;
    }
    // n frames on an arc of `degrees` around the z axis at distance r, height h.
    void addArc(int n, double degrees, double r = 2.0, double h = 0.5)
    {
        for (int i = 0; i < n; ++i) {
            const double a = (n > 1 ? (i / double(n - 1) - 0.5) : 0.0) * degrees * CV_PI / 180.0;
            addFrame({r * std::sin(a), -r * std::cos(a), h});
        }
    }

    cv::Point2d project(std::size_t frame, const cv::Vec3d& X) const
    {
        const cv::Vec3d c = poses[frame].apply(X);
        return {500.0 * c[0] / c[2] + 320.0, 500.0 * c[1] / c[2] + 240.0};
    }

    // The image of a..b in a frame as a line feature of the sequence, its end
    // points moved across the image line by the two offsets (pixels).
    Tam::LineFeature* observe(std::size_t frame, const cv::Vec3d& a, const cv::Vec3d& b, double off1 = 0.0,
                              double off2 = 0.0)
    {
        const cv::Point2d p = project(frame, a), q = project(frame, b);
        const cv::Point2d d = q - p;
        const cv::Point2d n = cv::Point2d(-d.y, d.x) / std::hypot(d.x, d.y);
        SmartPtr<Tam::LineFeature> f(new Tam::LineFeature());
        f->init();
        f->flags(0);
        f->frameId(frames[frame]->id());
        f->targetId(1);
        f->segment({p.x + off1 * n.x, p.y + off1 * n.y, q.x + off2 * n.x, q.y + off2 * n.y});
        sequence->lineFeatures()->add(f);
        return f.get();
    }
    std::vector<Tam::LineFeature*> observeAll(const cv::Vec3d& a, const cv::Vec3d& b)
    {
        std::vector<Tam::LineFeature*> out;
        for (std::size_t i = 0; i < frames.size(); ++i) out.push_back(observe(i, a, b));
        return out;
    }

    SmartPtr<Tam::Sequence> sequence;
    std::vector<SmartPtr<Tam::Frame>> frames;
    std::vector<sim::Pose> poses;
};

// Distance of X from the infinite line (point, unit direction).
inline double lineDistance(const std::array<double, 3>& point, const std::array<double, 3>& dir, const cv::Vec3d& X)
{
    const cv::Vec3d p(point[0], point[1], point[2]), d(dir[0], dir[1], dir[2]);
    const cv::Vec3d v = X - p;
    return cv::norm(v - v.dot(d) * d);
}

} // namespace line_test
