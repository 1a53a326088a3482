// Frames with one-column scans of given world points, in a sequence, for
// the tests of the point filters and the colour work.
#pragma once

#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "TamLib/ScanDataXYZ.h"

#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <cmath>
#include <vector>

namespace scanpoints_test {

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;


constexpr std::uint32_t kDense = 0x100;

// World to camera for a camera at `centre` looking along +z (yaw about y).
inline Vek_1_1::Mat4d<double> worldToCamera(const cv::Vec3d& centre, double yaw = 0.0)
{
    const cv::Matx33d toWorld(std::cos(yaw), 0, std::sin(yaw), 0, 1, 0, -std::sin(yaw), 0, std::cos(yaw));
    const cv::Matx33d R = toWorld.t();
    const cv::Vec3d t = -(R * centre);
    Vek_1_1::Mat4d<double> m = Vek_1_1::Mat4d<double>::identity();
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m(r, c) = R(r, c);
        m(r, 3) = t[r];
    }
    return m;
}

inline cv::Vec3d toCamera(const Vek_1_1::Mat4d<double>& m, const cv::Vec3d& x)
{
    const Vek_1_1::Vec3d<double> p = m.transform({x[0], x[1], x[2]});
    return {p.x, p.y, p.z};
}

class FrameScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sequence = SmartPtr<Sequence>(new Sequence());
        sequence->init();
        setProgressStatus(0);
    }
    void TearDown() override { setProgressStatus(0); }

    // A scan-carrying frame at `pose` whose one-column scan holds the world
    // points `world` (stored in the camera's coordinates). Without colours
    // (red, green, blue) the red and green bytes number the points.
    SmartPtr<Frame> addFrame(std::uint32_t index, const Vek_1_1::Mat4d<double>& pose,
                             const std::vector<cv::Vec3d>& world, std::uint32_t flags = kDense,
                             const std::vector<cv::Vec3b>& colours = {})
    {
        SmartPtr<Frame> f(new Frame());
        f->init();
        f->index(index);
        f->setTrafoOut(pose.affineInverse()); // the camera into the sequence
        f->flags(flags);
        std::vector<ScanPoint> records(world.size());
        for (std::size_t i = 0; i < world.size(); ++i) {
            const cv::Vec3d p = toCamera(pose, world[i]);
            records[i].x = static_cast<float>(p[0]);
            records[i].y = static_cast<float>(p[1]);
            records[i].z = static_cast<float>(p[2]);
            if (i < colours.size()) {
                records[i].r = colours[i][0];
                records[i].g = colours[i][1];
                records[i].b = colours[i][2];
                records[i].flags = ScanPoint::kColorValid;
            } else {
                records[i].r = static_cast<std::uint8_t>(i % 251);  // tells the points apart after a deletion
                records[i].g = static_cast<std::uint8_t>(i / 251);
            }
        }
        SmartPtr<ScanDataXYZ> scan(new ScanDataXYZ(String(L"Tolvane"), ScanData::HIGH_PRECISION_STORAGE_DIST_FACT));
        SmartPtr<ScanDataInterf> data(new ScanDataInterf(records));
        data->load(-1);
        scan->setScanDataInterf(data);
        f->setPointSet(scan);
        EXPECT_TRUE(sequence->add(f));
        return f;
    }

    static std::vector<int> keptIds(const Frame& frame)
    {
        std::vector<int> ids;
        const SmartPtr<ScanDataInterf> data = frame.getScanDataInterf();
        for (int r = 0; r < data->rows(); ++r) {
            ScanPoint p;
            data->readPoint(0, r, p);
            ids.push_back(p.r + 251 * p.g);
        }
        return ids;
    }

    static std::vector<cv::Vec3b> colours(const Frame& frame)
    {
        std::vector<cv::Vec3b> out;
        const SmartPtr<ScanDataInterf> data = frame.getScanDataInterf();
        for (int r = 0; r < data->rows(); ++r) {
            ScanPoint p;
            data->readPoint(0, r, p);
            out.push_back({p.r, p.g, p.b});
        }
        return out;
    }

    SmartPtr<Sequence> sequence;
};

} // namespace scanpoints_test
