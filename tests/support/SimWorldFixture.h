// The standard simulated world for tests of tracking, lines, markers and
// colour: the tracking scene, the scanner rig (and a 640x480 colour camera
// beside it), renderers for both colour cameras and a seeded scanning path.
// Built once per test program (the renderers' ray tables take a moment);
// everything in it is immutable and safe to share between tests.
#pragma once

#include "sim/scanner/ScanTrajectory.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/ColourRenderer.h"
#include "sim/world/ScannerRig.h"
#include "sim/world/TrackingScene.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

class SimWorld {
public:
    static constexpr int kPathFrames = 300;

    static const SimWorld& instance()
    {
        static const SimWorld world;
        return world;
    }

    // World-to-rig pose of a path frame (8 frames per second).
    sim::Pose pose(int frame) const { return poseAt(frame / path.config().framesPerSecond); }
    sim::Pose poseAt(double seconds) const { return KyrSim::WorldImageSource::rigPose(path.pose(seconds)); }

    // Noise-free exposure: images hold the exact signal.
    static sim::ColourExposure exactExposure()
    {
        sim::ColourExposure e;
        e.noise = false;
        return e;
    }
    static cv::Mat grey(const cv::Mat& bgr)
    {
        cv::Mat g;
        cv::cvtColor(bgr, g, cv::COLOR_BGR2GRAY);
        return g;
    }

    const sim::Scene scene = sim::makeTrackingScene(1);
    const sim::ScannerRig rig = sim::makeScannerRig();
    const sim::ScannerRig vgaRig = [] {
        sim::RigConfig c;
        c.colorSize = cv::Size(640, 480);
        c.colorFocal = 525.0;
        return sim::makeScannerRig(c);
    }();
    const sim::ColourRenderer colour{rig.color};
    const sim::ColourRenderer vga{vgaRig.color};
    const KyrSim::ScanTrajectory path{[] {
        KyrSim::ScanPathConfig c;
        c.frames = kPathFrames;
        c.seed = 3;
        return c;
    }()};

private:
    SimWorld() = default;
};

class SimWorldTest : public ::testing::Test {
protected:
    const SimWorld& world = SimWorld::instance();
};
