// The multi-board factory run's two heavy stages on the calibration world's
// station (five coded boards on two walls, sim "multi-board" capture):
//   - detection per position: the three camera images of one position
//     (colour 1280x1024 demosaicked from the recorded mosaic, the two
//     infrared images): the run's finder (7 x 7 blur, the circle blob
//     detector with its code reading and sub-pixel ellipses, the grid
//     numbering) and the board identification of the five boards; beside it
//     OpenCV's cv::SimpleBlobDetector with the same thresholds and areas on
//     the same blurred images (centres only: no ellipses, no codes);
//   - the whole solve of 32 positions at the observation level (sigma 0.04
//     px): the calculator's processObservations from the nominal camera;
//     beside it cv::calibrateCamera of each camera alone over the same coded
//     markers (one view per position and board), the public library's
//     single-camera solve of the same data.
// Time per call and the peak resident memory the solve adds (peak_MB, added_MB).
#include <benchmark/benchmark.h>

#include "src/Calibration/CalibrationCalculator.h"
#include "src/FactoryCalibration/FactoryCalibrationBoards.h"
#include "src/FactoryCalibration/FactoryDefaultSensor.h"
#include "src/FactoryCalibration/MultiBoardCalibration.h"
#include "tests/src/FactoryCalibration/MultiBoardTruth.h"
#include "tests/support/ScratchFolder.h"

#include "KyrFile/KyrQvr.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <fstream>
#include <map>
#include <string>

namespace {

using namespace multiboard_run_test;

double residentMB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stod(line.substr(std::string(key).size())) / 1024.0;
    return 0.0;
}
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

scratch_test::ScratchFolder& scratch()
{
    static scratch_test::ScratchFolder folder("bench-multiboard");
    return folder;
}

FactoryCalibrationHelpers::BoardList loadBoards(const sim::CaptureFiles& files)
{
    FactoryCalibrationHelpers::BoardList boards;
    for (const fs::path& file : files.boardFiles) {
        Vek_1_1::SmartPtr<ExtendedBoardDetector> d(new ExtendedBoardDetector());
        if (d->loadFromFile(String(file.c_str())) == 0)
            boards.push_back(d);
    }
    return boards;
}

// The three images of the first position of a rendered capture.
struct Position {
    sim::CaptureFiles files;
    FactoryCalibrationHelpers::BoardList boards;
    std::map<int, cv::Mat> images;

    Position()
    {
        files = sim::writeMultiBoardCapture(plan(1), scratch() / "rendered");
        boards = loadBoards(files);
        KyrQvr in;
        if (!in.open(files.recording.string()) || !in.grab())
            throw std::runtime_error("the capture cannot be read");
        for (int channel : kChannels)
            in.retrieveChannelImg(channel, images[channel]);
        cv::cvtColor(images[10].clone(), images[10], cv::COLOR_BayerBG2BGR_EA);
    }
};

const Position& position()
{
    static const Position p;
    return p;
}

void BM_DetectionPerPosition(benchmark::State& state)
{
    const Position& p = position();
    const FactoryCalib::MarkerFinder finder = FactoryCalib::blobMarkerFinder();
    std::size_t observations = 0;
    for (auto _ : state) {
        observations = 0;
        for (int channel : kChannels) {
            std::vector<Tam::CircularMarker> markers;
            finder(0, channel, p.images.at(channel), markers);
            for (const auto& board : p.boards) {
                board->detect(markers, {});
                observations += board->getDetectedMarker().size();
            }
        }
    }
    state.counters["observations"] = static_cast<double>(observations);
}

void BM_OpenCvBlobsPerPosition(benchmark::State& state)
{
    const Position& p = position();
    cv::SimpleBlobDetector::Params params;
    params.thresholdStep = 10;
    params.minThreshold = 10;
    params.maxThreshold = 220;
    params.minRepeatability = 2;
    params.minDistBetweenBlobs = 1.0f;
    params.filterByColor = true;
    params.blobColor = 0;
    params.filterByArea = true;
    params.minArea = 50.0f;
    params.maxArea = 10000.0f;
    const cv::Ptr<cv::SimpleBlobDetector> detector = cv::SimpleBlobDetector::create(params);
    std::size_t blobs = 0;
    for (auto _ : state) {
        blobs = 0;
        for (int channel : kChannels) {
            cv::Mat grey = p.images.at(channel), blurred;
            if (grey.channels() == 3)
                cv::cvtColor(grey, grey, cv::COLOR_BGR2GRAY);
            cv::GaussianBlur(grey, blurred, cv::Size(7, 7), 1.0, 0.0);
            std::vector<cv::KeyPoint> points;
            detector->detect(blurred, points);
            blobs += points.size();
        }
    }
    state.counters["blobs"] = static_cast<double>(blobs);
}

// The observations of 32 positions as the run gathers them, at the observation level.
struct Solve {
    sim::CaptureFiles files;
    FactoryCalibrationHelpers::BoardList boards;
    struct Seen {
        int position, channel;
        Tam::CircularMarker marker;
        int board, code;
    };
    std::vector<Seen> seen;
    CalibrationCalculator::Observations observations;
    int positions = 32;

    // The observations anew: a solve writes its corrections and flags into them.
    CalibrationCalculator::Observations fresh() const
    {
        CalibrationCalculator::Observations list;
        for (const Seen& o : seen)
            Tam::CameraCalibrationFit::addObservation(list, o.position, o.channel, o.marker, o.board, o.code);
        return list;
    }

    Solve()
    {
        sim::MultiBoardPlan p = plan(positions);
        p.settings.images = false;
        files = sim::writeMultiBoardCapture(p, scratch() / "observations");
        boards = loadBoards(files);
        const TruthMarkers markers(files, 0.04);
        for (int k = 0; k < positions; ++k)
            for (int channel : kChannels) {
                std::vector<Tam::CircularMarker> found;
                markers(k, channel, cv::Mat(), found);
                for (const auto& board : boards) {
                    board->detect(found, {});
                    for (const auto& [code, marker] : board->getDetectedMarker())
                        seen.push_back({k, channel, marker, board->boardID(), code});
                }
                for (const Tam::CircularMarker& m : found)
                    if (m.id == 1)
                        seen.push_back({k, channel, m, -1, -1});
            }
        observations = fresh();
    }
};

const Solve& solve()
{
    static const Solve s;
    return s;
}

void BM_WholeSolve32Positions(benchmark::State& state)
{
    const Solve& s = solve();
    double peak = 0, added = 0, rms = 0;
    for (auto _ : state) {
        const CalibrationCalculator::Observations copy = s.fresh();
        resetPeak();
        const double before = residentMB("VmRSS:");
        CalibrationCalculator calculator(copy);
        calculator.setSystemPositioner(static_cast<std::uint64_t>(s.positions));
        calculator.setBoards(s.boards);
        calculator.setChannelsByDefaultCalibration({10, 20, 21}, FactoryCalibrationHelpers::getDefaultCameraSensor(1.0));
        calculator.processObservations();
        rms = calculator.getChannelRMS(20, -1);
        peak = residentMB("VmHWM:");
        added = peak - before;
    }
    state.counters["observations"] = static_cast<double>(s.observations.size());
    state.counters["rms_20"] = rms;
    state.counters["peak_MB"] = peak;
    state.counters["added_MB"] = added;
}

// Each camera alone through OpenCV: one view per position and board with six coded markers or more.
void BM_OpenCvCalibrateCameraEach(benchmark::State& state)
{
    const Solve& s = solve();
    std::map<int, std::map<int, cv::Point3d>> geometry;
    for (const auto& b : s.boards)
        geometry[b->boardID()] = b->getBoard();
    std::map<int, std::vector<std::vector<cv::Point3f>>> objects;
    std::map<int, std::vector<std::vector<cv::Point2f>>> images;
    std::map<std::tuple<int, int, int>, std::pair<std::vector<cv::Point3f>, std::vector<cv::Point2f>>> views;
    for (const auto& o : s.observations)
        if (o->BoardID() >= 0) {
            const cv::Point3d& X = geometry[o->BoardID()][o->MarkerID()];
            auto& v = views[{o->CameraID(), o->FrameID(), o->BoardID()}];
            v.first.emplace_back(static_cast<float>(X.x), static_cast<float>(X.y), static_cast<float>(X.z));
            const cv::Vec2d c = o->RawEllipseCenter();
            v.second.emplace_back(static_cast<float>(c[0]), static_cast<float>(c[1]));
        }
    for (auto& [key, v] : views)
        if (v.first.size() >= 6) {
            objects[std::get<0>(key)].push_back(v.first);
            images[std::get<0>(key)].push_back(v.second);
        }
    double peak = 0, added = 0, rms = 0;
    for (auto _ : state) {
        resetPeak();
        const double before = residentMB("VmRSS:");
        for (int channel : kChannels) {
            cv::Mat K = FactoryCalibrationHelpers::nominalCameraMatrix(), D = FactoryCalibrationHelpers::nominalDistortion();
            std::vector<cv::Mat> r, t;
            const double e = cv::calibrateCamera(objects[channel], images[channel], cv::Size(1280, 1024), K, D, r, t,
                                                 cv::CALIB_USE_INTRINSIC_GUESS);
            if (channel == 20)
                rms = e;
        }
        peak = residentMB("VmHWM:");
        added = peak - before;
    }
    state.counters["rms_20"] = rms;
    state.counters["peak_MB"] = peak;
    state.counters["added_MB"] = added;
}

} // namespace

BENCHMARK(BM_DetectionPerPosition)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCvBlobsPerPosition)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WholeSolve32Positions)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_OpenCvCalibrateCameraEach)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
