// A small world for the live drawing: the plug-in's option store, a sequence
// with frames of a fixed test picture, features on targets of chosen ages,
// sparse depth points and a density grid.
#pragma once

#include "tests/support/OptionsOnly.h"

#include "src/Base/AttrAccess.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/LiveLoop/LiveFrameDrawing.h"

#include "KyrData/ColorData.h"
#include "KyrData/DepthData.h"

#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

namespace drawing_test {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

// Soft colour ramps with a grid of darker squares: no noise, the same on every run.
inline cv::Mat testPicture(cv::Size size)
{
    cv::Mat image(size, CV_8UC3);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const bool square = ((x / 64) + (y / 64)) % 2 == 0;
            image.at<cv::Vec3b>(y, x) = cv::Vec3b(static_cast<uchar>(40 + 120 * x / size.width),
                                                  static_cast<uchar>(60 + 100 * y / size.height),
                                                  static_cast<uchar>(square ? 70 : 110));
        }
    return image;
}

class DrawingScene {
public:
    DrawingScene()
    {
        sequence = SmartPtr<Tam::Sequence>(new Tam::Sequence());
        sequence->init();
        // A feature per target and frame: older observations need frames of their own.
        for (int k = 0; k < kOlderFrames; ++k) {
            SmartPtr<Tam::Frame> f(new Tam::Frame());
            f->init();
            f->index(static_cast<std::uint32_t>(k));
            sequence->add(f);
            older.push_back(f);
        }
    }

    Options& options() { return *PluginServices::opts(); }
    template <class T>
    void set(const wchar_t* key, T value)
    {
        setOptionByName<T>(options(), String(key), value);
    }

    SmartPtr<Tam::Frame> addFrame(const cv::Mat& bgr, std::uint32_t index)
    {
        SmartPtr<Tam::Frame> f(new Tam::Frame());
        f->init();
        f->index(index);
        f->colorData()->colorImg() = bgr;
        sequence->add(f);
        frames.push_back(f);
        return f;
    }

    // A target with `targetFlags` seen at `at` in `frame` (feature flags
    // `featureFlags`), aged by `olderObservations` (at most 40) more in-use features.
    SmartPtr<Tam::Target> addFeature(const SmartPtr<Tam::Frame>& frame, cv::Point2d at, std::uint32_t featureFlags,
                                     std::uint32_t targetFlags, int olderObservations)
    {
        SmartPtr<Tam::Target> t(new Tam::Target());
        t->init();
        t->flags(targetFlags);
        sequence->add(t);
        SmartPtr<Tam::Feature> f(new Tam::Feature());
        f->init();
        f->flags(featureFlags);
        f->position(Vek_1_1::SVec2d<double>(at.x, at.y));
        sequence->add(f, frame, t);
        for (int k = 0; k < olderObservations && k < kOlderFrames; ++k) {
            SmartPtr<Tam::Feature> o(new Tam::Feature());
            o->init();
            o->flags(0x1);
            sequence->add(o, older[static_cast<std::size_t>(k)], t);
        }
        return t;
    }

    // The grid of cell size `cell`, `count` points in the cell of each camera point.
    void fillGrid(double cell, const std::vector<cv::Vec3d>& points, unsigned count)
    {
        Tam::Sequence::Grid& grid = sequence->getPointDensityGrid();
        grid.setCellSize(cell); // refused once the grid holds a cell: give one size per scene
        for (const cv::Vec3d& p : points) grid.count(Vek_1_1::Vec3d<double>(p[0], p[1], p[2])) = count;
    }

    LiveDrawInputs inputs(double scale)
    {
        LiveDrawInputs in;
        in.sequence = sequence.get();
        in.drawScale = scale;
        in.frameDensityMat = &densityMat;
        return in;
    }

    tracking_test::OptionsOnly services;
    SmartPtr<Tam::Sequence> sequence;
    std::vector<SmartPtr<Tam::Frame>> frames;
    static constexpr int kOlderFrames = 40;
    std::vector<SmartPtr<Tam::Frame>> older; // the first frames, without pictures: hold older observations
    cv::Mat densityMat;
};

} // namespace drawing_test
