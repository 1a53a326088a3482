// A synthetic recorded sequence for the project tests and benchmarks.
#pragma once

#include "src/DataStructures/Features.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace kyrtest {

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::SVec2d;
using Vek_1_1::Vec3d;

// Builds a repeatable sequence in memory, with positions, flags and accuracies computed from loop
// counters. The builder hangs a folder and the sequence below the caller's root and sets the
// camera. It then adds the targets before the frames, because each feature is added with its frame
// and its target. State, history, recording entry and path line come last. A refused target, frame
// or feature ends the build with an exception, so a caller never gets a partly filled sequence
// back.
inline void require(bool ok, const char* what)
{
    if (!ok) throw std::runtime_error(std::string("synthetic sequence: ") + what);
}

// Together these give 300 x 200 = 60000 features and 300 x 100 = 30000 scan points. Tests can use
// the constants for the counts they expect.
struct SyntheticSequence {
    static constexpr unsigned kFrames = 300;
    static constexpr unsigned kTargets = 2000;
    static constexpr unsigned kFeaturesPerFrame = 200;
    static constexpr unsigned kPointsPerFrame = 100;
    static constexpr double kRadius = 2.0;
};

struct Synthetic {
    SmartPtr<PtSetFolder> scans;
    SmartPtr<Sequence> sequence;
};

// Scan points of one frame: a 10 x 10 patch, a little further away each frame.
inline std::vector<ScanPoint> scanPoints(unsigned frame, unsigned count = SyntheticSequence::kPointsPerFrame)
{
    std::vector<ScanPoint> points(count);
    for (unsigned i = 0; i < count; ++i) {
        // The remainder picks the column and the quotient the row: point 57 lies at x = 0.07, y =
        // 0.05. A count above 100 adds further rows. Frame 0 has z = 1 and frame 299 has z =
        // 1.299.
        points[i].x = 0.01f * static_cast<float>(i % 10);
        points[i].y = 0.01f * static_cast<float>(i / 10);
        points[i].z = 1.0f + 0.001f * static_cast<float>(frame);
    }
    return points;
}

// 300 frames on a circle, each seeing 200 of 2,000 targets, with scan points
// counted into the density grid; built below `root` (a "Scans" folder), so
// that the record files find the root's scan repository.
inline Synthetic buildSyntheticSequence(Object& root)
{
    Synthetic s;
    SmartPtr<PtSetFolder> scans(new PtSetFolder());
    scans->init();
    scans->setName(String(L"Scans"));
    root.addChild(scans);
    s.scans = scans;
    s.sequence = SmartPtr<Sequence>(new Sequence());
    s.sequence->init();
    s.sequence->setName(Sequence::decorateName(String(L"Circle")));
    scans->addChild(s.sequence);

    Sequence& seq = *s.sequence;
    Vek_1_1::Mat4d<double> K = Vek_1_1::Mat4d<double>::identity();
    K(0, 0) = 600;
    K(1, 1) = 605;
    K(0, 2) = 320;
    K(1, 2) = 240;
    seq.camera()->intrinsic(K);
    seq.camera()->width(640);
    seq.camera()->height(480);
    seq.camera()->distortion({0.01, -0.02, 0.0, 0.0, 0.003});
    seq.camera()->sensor(String(L"orv-0301"));
    seq.accuracy(0.0004);
    seq.loopInitMode(2);

    std::vector<SmartPtr<Target>> targets;
    for (unsigned t = 0; t < SyntheticSequence::kTargets; ++t) {
        SmartPtr<Target> target(new Target());
        target->init();
        // The targets climb one turn of a helix with radius 0.5, from z = 0 to 1.999. The angle
        // stops short of the full turn and z keeps rising, so no two share a position.
        const double a = 2 * std::numbers::pi * t / SyntheticSequence::kTargets;
        target->position(Vec3d<double>(0.5 * std::cos(a), 0.5 * std::sin(a), 0.001 * t));
        // Every third target, starting with number 0, is also a loop target: 667 of the 2000.
        target->flags(t % 3 ? TargetFlag::Valid : TargetFlag::Valid | TargetFlag::Loop);
        target->accuracy(1e-4 * (t % 17));
        require(seq.add(target), "target refused");
        // Kept in order of creation so that the frame loop can pick targets by number.
        targets.push_back(target);
    }
    for (unsigned i = 0; i < SyntheticSequence::kFrames; ++i) {
        SmartPtr<Frame> frame(new Frame());
        frame->init();
        frame->index(i + 1);
        const double a = 2 * std::numbers::pi * i / SyntheticSequence::kFrames;
        // The frame stands on the circle at angle a, and a + pi/2 is the direction of the tangent
        // there. Frame 0 is at (2, 0, 0.3).
        frame->position(SyntheticSequence::kRadius * std::cos(a), SyntheticSequence::kRadius * std::sin(a), 0.3, 0.0, 0.0, a + std::numbers::pi / 2);
        // Frames 0, 10, 20 and so on up to 290 are key frames, 30 in all; each frame is posed and
        // marked as a dense scan.
        frame->flags(PoseValid | DenseScan | (i % 10 == 0 ? KeyFrame : 0u));
        frame->accuracy(1e-3 * (i % 5));
        SmartPtr<ScanDataInterf> points(new ScanDataInterf(scanPoints(i)));
        points->load(-1);
        frame->setScanDataInterf(points);
        require(seq.add(frame), "frame refused");
        for (unsigned k = 0; k < SyntheticSequence::kFeaturesPerFrame; ++k) {
            // Each frame sees a window of 200 targets that moves on by 7, so neighbouring frames
            // share 193. The remainder wraps the window: frame 299 starts at 2093 - 2000 = 93. A
            // window is shorter than the target list, so no target repeats within a frame.
            const auto& target = targets[(i * 7 + k) % SyntheticSequence::kTargets];
            SmartPtr<Feature> feature(new Feature());
            feature->init();
            feature->position(SVec2d<double>(3.0 * k + 0.25, 2.0 * i + 0.5));
            feature->positionLin(SVec2d<double>(0.001 * k, -0.001 * i));
            // Each fourth feature, starting with k = 0, also has the 3-D flag, which makes 50 per
            // frame.
            feature->flags(k % 4 ? FeatureFlag::Valid : FeatureFlag::Valid | FeatureFlag::Has3D);
            require(seq.add(feature, frame, target), "feature refused");
        }
        // Called once per frame, after the frame and its points are in the sequence, as the grid
        // is filled step by step.
        seq.updatePointDensityGrid();
    }
    seq.processAddState(Sequence::Captured | Sequence::Replayed);
    seq.history(L"Capture", L"%u frames", SyntheticSequence::kFrames);
    SmartPtr<RecordingFile> recording = Videogrammetry::getFolder<RecordingFile>(s.sequence, String(L"Recording"), true);
    recording->extension(String(L"qvr"));
    recording->setFilePath(String(L"/captures/circle.qvr"));
    // Comes after the loop so that the path is made from the complete set of frames.
    seq.updateScanPath();
    return s;
}


} // namespace kyrtest
