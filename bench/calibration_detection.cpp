// Circle-grid detection per 1280x1024 image of the calibration world's grid
// board (infrared camera 20, 0.5 m, tilted 30 degrees): the calibration
// object's setImage + detectPattern (image preparation, the threshold sweep
// of the circle blob detector with sub-pixel ellipses, the grid finder on the
// found blobs), and beside it OpenCV's own path on the same image:
// cv::findCirclesGrid with a cv::SimpleBlobDetector, once with its default
// parameters and once with the calibration's threshold sweep (20 to 200 in
// steps of 5, areas from 50 px).
#include <benchmark/benchmark.h>

#include <numbers>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>

#include "sim/calibration/BoardFiles.h"
#include "sim/calibration/PlanarRenderer.h"
#include "sim/calibration/PoseTools.h"
#include "src/Calibration/Calibration.h"

namespace {

struct Fixture {
    sim::BoardLayout board = sim::circleGridBoard();
    cv::Mat image;

    Fixture()
    {
        const sim::RigTruth truth = sim::makeRigTruth();
        const cv::Vec3d centre(board.outline.x + board.outline.width / 2, board.outline.y + board.outline.height / 2, 0);
        const cv::Matx33d R = sim::axisAngle({1, 0.3, 0}, 30 * std::numbers::pi / 180);
        const sim::Pose pose{R, cv::Vec3d(0.075, 0.0, 0.5) - R * centre};
        image = sim::exposeGrey(sim::PlanarRenderer(truth.rig.ir0).render({{&board, pose}}, sim::Pose{}),
                                sim::GreyExposure{});
    }
};

const Fixture& fixture()
{
    static const Fixture f;
    return f;
}

void BM_CalibrationDetectPattern(benchmark::State& state)
{
    const Fixture& f = fixture();
    Calibration c;
    c.setCalibrationMarkerByBoard(0, f.board.gridSize, static_cast<float>(f.board.gridScale));
    for (auto _ : state) {
        c.setImage(f.image);
        if (!c.detectPattern())
            state.SkipWithError("grid not found");
    }
    state.counters["blobs"] = static_cast<double>(c.detectedMarkers().size());
}
BENCHMARK(BM_CalibrationDetectPattern)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpenCvFindCirclesGrid(benchmark::State& state)
{
    const Fixture& f = fixture();
    cv::SimpleBlobDetector::Params p;
    if (state.range(0) == 1) {
        p.thresholdStep = 5;
        p.minThreshold = 20;
        p.maxThreshold = 200;
        p.minArea = 50;
        p.maxArea = 1e6f;
    }
    const cv::Ptr<cv::SimpleBlobDetector> detector = cv::SimpleBlobDetector::create(p);
    std::vector<cv::Point2f> centres;
    for (auto _ : state) {
        if (!cv::findCirclesGrid(f.image, f.board.gridSize, centres,
                                 cv::CALIB_CB_ASYMMETRIC_GRID | cv::CALIB_CB_CLUSTERING, detector))
            state.SkipWithError("grid not found");
    }
    state.SetLabel(state.range(0) == 1 ? "calibration's thresholds" : "default parameters");
}
BENCHMARK(BM_OpenCvFindCirclesGrid)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
