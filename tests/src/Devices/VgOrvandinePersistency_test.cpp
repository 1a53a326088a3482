// The scanner's recordings on rendered frames of the tracking scene: a scan
// recording (the default image format ".TJG") gives back images that keep the
// laser dots and the colours the live frames had, within JPEG's loss, at a
// fraction of the raw size; a calibration recording (".RAW") gives them back
// bit for bit.
#include "src/Devices/VgOrvandinePersistency.h"

#include "src/Base/AttrAccess.h"
#include "src/Reconstruction/laserdot_detector_2d.h"
#include "sim/world/ColourRenderer.h"
#include "sim/world/IrRenderer.h"
#include "sim/world/TrackingScene.h"
#include "tests/src/Reconstruction/DotMatching.h"
#include "tests/support/MarkerViews.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
namespace Tam = Tamv6m2p4i30t0;

constexpr int kColour = 10, kIr0 = 20, kIr1 = 21;

struct LiveFrame {
    cv::Mat colour; // raw Bayer mosaic, as the live path records it
    sim::IrImage ir0, ir1;
};

// Three views of the tracking scene: from the standard start, from its side
// and from above onto the markers.
const std::vector<LiveFrame>& liveFrames()
{
    static const std::vector<LiveFrame> frames = [] {
        using L = sim::TrackingSceneLayout;
        const sim::ScannerRig rig = sim::makeScannerRig();
        const sim::IrRenderer ir(rig, sim::makeDotPattern());
        const sim::ColourRenderer colour(rig.color);
        const sim::Scene scene = sim::makeTrackingScene(1);
        const std::vector<sim::Pose> poses = {
            marker_views::lookingAt(L::viewCentre(), L::targetCentre()),
            marker_views::lookingAt(L::viewCentre() + cv::Vec3d(0.25, -0.05, 0.1), L::targetCentre() + cv::Vec3d(-0.1, 0, 0)),
            marker_views::lookingAt(L::markerViewCentre(), L::markerViewTarget())};
        std::vector<LiveFrame> out;
        for (std::size_t k = 0; k < poses.size(); ++k) {
            sim::IrExposure e;
            e.exposureMs = 6.0;
            LiveFrame f;
            const std::vector<sim::BeamHit> beams = ir.castBeams(scene, poses[k], e.pattern);
            e.seed = 2 * k + 1;
            f.ir0 = ir.render(kIr0, scene, poses[k], e, beams);
            e.seed = 2 * k + 2;
            f.ir1 = ir.render(kIr1, scene, poses[k], e, beams);
            sim::ColourExposure c;
            c.seed = k + 1;
            f.colour = sim::mosaicBayer(colour.render(scene, poses[k], c).image);
            out.push_back(std::move(f));
        }
        return out;
    }();
    return frames;
}

// Writes the frames as the device does (channels of kind 1, the colour image
// raw) through a writer made from `options`, with the format set afterwards
// when `format` is not empty; the file's size.
std::uintmax_t record(const std::string& path, const SmartPtr<Tam::AttrContainer>& options,
                      const std::string& format = {})
{
    VgOrvandinePersistency writer(options);
    EXPECT_TRUE(writer.writeOpen(path));
    const cv::Size size = liveFrames().front().colour.size();
    for (int channel : {kColour, kIr0, kIr1})
        writer.addChannel(channel, size.width, size.height, KyrQvr::kGrey);
    writer.setDeviceType("ORVANDINE");
    if (!format.empty())
        writer.setFormat(format);
    double t = 0.0;
    for (const LiveFrame& f : liveFrames()) {
        writer.newFrame(t += 0.125, 0);
        EXPECT_EQ(writer.writeChannelImg(kColour, f.colour), 0);
        EXPECT_EQ(writer.writeChannelImg(kIr0, f.ir0.image), 0);
        EXPECT_EQ(writer.writeChannelImg(kIr1, f.ir1.image), 0);
        EXPECT_EQ(writer.flushFrame(), 0);
    }
    writer.close(true);
    return std::filesystem::file_size(path);
}

struct Replayed {
    cv::Mat colour, ir0, ir1;
};

std::vector<Replayed> replay(const std::string& path)
{
    VgOrvandinePersistency reader{SmartPtr<Tam::AttrContainer>()};
    std::vector<Replayed> out;
    if (!reader.open(path))
        return out;
    while (reader.grab()) {
        Replayed r;
        EXPECT_TRUE(reader.retrieveChannelImg(kColour, r.colour));
        EXPECT_TRUE(reader.retrieveChannelImg(kIr0, r.ir0));
        EXPECT_TRUE(reader.retrieveChannelImg(kIr1, r.ir1));
        out.push_back(r);
    }
    return out;
}

bool identical(const cv::Mat& a, const cv::Mat& b)
{
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

DotMatchStats dotsAgainstTruth(const cv::Mat& image, const sim::IrImage& truth)
{
    laserdot_detector_2d detector(image);
    std::vector<cv::Point2f> dots;
    detector.find_dots(dots, nullptr);
    return matchDots(truth.dots, dots);
}

double rawBytes()
{
    const LiveFrame& f = liveFrames().front();
    return static_cast<double>(liveFrames().size() * (f.colour.total() + f.ir0.image.total() + f.ir1.image.total()));
}

} // namespace

TEST(VgOrvandinePersistency, ScanRecordingKeepsDotsAndColoursWithinJpegLoss)
{
    const scratch_test::ScratchFolder scratch("kyr_persistency_scan");
    const std::string path = (scratch / "scan.qvr").string();
    const std::uintmax_t size = record(path, SmartPtr<Tam::AttrContainer>());
    const std::vector<Replayed> replayed = replay(path);
    ASSERT_EQ(replayed.size(), liveFrames().size());
    std::printf("stored %.3f of the raw size\n", static_cast<double>(size) / rawBytes());
    // Losslessly the sensor noise keeps a frame above 60 % of its raw size;
    // as JPEG (the colour at quality 90, the infrared at 95) it takes about 30 %.
    EXPECT_LT(static_cast<double>(size), 0.4 * rawBytes());

    for (std::size_t k = 0; k < replayed.size(); ++k) {
        SCOPED_TRACE(k);
        const LiveFrame& live = liveFrames()[k];
        for (int camera = 0; camera < 2; ++camera) {
            const sim::IrImage& truth = camera ? live.ir1 : live.ir0;
            const DotMatchStats before = dotsAgainstTruth(truth.image, truth);
            const DotMatchStats after = dotsAgainstTruth(camera ? replayed[k].ir1 : replayed[k].ir0, truth);
            std::printf("frame %zu camera %d: %d dots, found %.4f -> %.4f, false %d -> %d, RMS %.4f -> %.4f px\n", k,
                        camera, before.truths, before.detectionRate(), after.detectionRate(), before.unmatched,
                        after.unmatched, before.rms, after.rms);
            ASSERT_GT(before.truths, 1000);
            // The infrared quality 95 loses the faintest dots (0.15 % of them
            // seen head-on, 1.2 % at the grazing view from above; quality 90
            // lost 0.2 and 1.5 %, 97 still 1 %) and moves the others by a few
            // thousandths of a pixel RMS; an image put together wrongly loses
            // most of them.
            EXPECT_GT(after.detectionRate(), before.detectionRate() - 0.025);
            EXPECT_LE(after.unmatched, before.unmatched + 3);
            EXPECT_LT(after.rms, before.rms + 0.005);
        }
        // The colours as the live path shows them (demosaicked).
        cv::Mat before, after;
        cv::cvtColor(live.colour, before, cv::COLOR_BayerBG2BGR_EA);
        cv::cvtColor(replayed[k].colour, after, cv::COLOR_BayerBG2BGR_EA);
        cv::Mat diff;
        cv::absdiff(before, after, diff);
        const cv::Scalar mean = cv::mean(diff);
        std::printf("frame %zu colour: mean difference %.2f %.2f %.2f\n", k, mean[0], mean[1], mean[2]);
        // About 1 grey level on average (1.5 in green, whose two planes are
        // stored apart), against some 20 between the scan's colours and the truth.
        for (int c = 0; c < 3; ++c)
            EXPECT_LT(mean[c], 2.0);
    }
}

// The calibration runs set ".RAW" on the device's writer; the option sets it for every recording.
TEST(VgOrvandinePersistency, RawFormatRecordsEveryImageBitForBit)
{
    const scratch_test::ScratchFolder scratch("kyr_persistency_raw");
    SmartPtr<Tam::AttrContainer> options(new Tam::AttrContainer());
    setOptionByName<String>(*options, String(L"OrvandineFormat"), String(L".RAW"));
    const struct {
        const char* name;
        SmartPtr<Tam::AttrContainer> options;
        std::string format;
    } cases[] = {{"set by the run", SmartPtr<Tam::AttrContainer>(), ".RAW"}, {"by the option", options, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (scratch / (std::string(c.name) + ".qvr")).string();
        const std::uintmax_t size = record(path, c.options, c.format);
        EXPECT_GT(static_cast<double>(size), 0.6 * rawBytes());
        const std::vector<Replayed> replayed = replay(path);
        ASSERT_EQ(replayed.size(), liveFrames().size());
        for (std::size_t k = 0; k < replayed.size(); ++k) {
            EXPECT_TRUE(identical(replayed[k].colour, liveFrames()[k].colour));
            EXPECT_TRUE(identical(replayed[k].ir0, liveFrames()[k].ir0.image));
            EXPECT_TRUE(identical(replayed[k].ir1, liveFrames()[k].ir1.image));
        }
    }
}
