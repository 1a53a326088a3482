// The dot-movement test loop: the test loop's measurement with the
// zero-order dot of the laser pattern followed in both infrared cameras.
#include "src/Base/OptionAccess.h"
#include "src/Base/ProgressChannel.h"
#include "src/Projector/FrameRateCap.h"
#include "src/Projector/ProjectorDeviceAccess.h"
#include "src/Projector/SetupLogging.h"
#include "src/Projector/SetupLoops.h"
#include "src/Projector/TestLoopPass.h"
#include "src/Projector/ZeroOrderDot.h"
#include "src/Reconstruction/Reconstructor_laserdots_3D.h"

namespace Kyr::Projector {

using Vek_1_1::String;

namespace {

constexpr const char* kFunction = "VgOrvandine::testLoopDotMovement";

// The beam and the two camera dots of every triangulated point.
void correspondencesOf(const Reconstructor_laserdots_3D& r, std::size_t points, std::vector<int>& beams,
                       std::vector<DotPair>& dots)
{
    // Both lists run parallel to the triangulated points; a point without a valid correspondence
    // keeps -1 in each, so the indices never shift.
    beams.assign(points, -1);
    dots.assign(points, DotPair{-1, -1});
    const auto& triples = r.getTripleCorrespondences();
    for (std::size_t i = 0; i < points; ++i) {
        const int c = r.getUsedCorrespondence(static_cast<int>(i));
        if (c < 0 || c >= static_cast<int>(triples.size()))
            continue;
        const auto& t = triples[static_cast<std::size_t>(c)];
        beams[i] = t.idx2;
        dots[i] = {t.idx0, t.idx1};
    }
}

// The zero-order estimate of the frame the pass has triangulated; the
// symmetric points are kept for the overlay.
class ZeroOrderStep {
public:
    // Holds references only: the device, the pass and the reconstructor must outlive the step, as
    // they do in testLoopDotMovement, where it is declared after them.
    ZeroOrderStep(VgOrvandine& device, const TestLoopPass& pass, const Reconstructor_laserdots_3D& reconstructor)
        : m_device(device), m_pass(pass), m_reconstructor(reconstructor)
    {
    }

    // Works on the current frame: the beams of the points select those near the pattern centre,
    // the symmetric ones among them are kept, and their camera dots in pinhole coordinates give
    // the zero-order position.
    void operator()()
    {
        const VgCaptureCalibration& calibration = ProjectorDeviceAccess::calibration(m_device);
        const auto sensor0 = calibration.calibration(VgCaptureCalibration::kIr0);
        const auto sensor1 = calibration.calibration(VgCaptureCalibration::kIr1);
        std::vector<cv::Point2f> ideal0, ideal1;
        // With either calibration absent both lists of ideal dots stay empty; the symmetric points
        // are still determined, as they need only the beams.
        if (sensor0 && sensor1) {
            ideal0 = idealPinholeDots(*sensor0, m_pass.dots0());
            ideal1 = idealPinholeDots(*sensor1, m_pass.dots1());
        }
        std::vector<int> beams;
        std::vector<DotPair> dots;
        correspondencesOf(m_reconstructor, m_pass.points().size(), beams, dots);
        const cv::Mat laserBeams = calibration.getCustomMatrix(String(L"laser_beams"));
        m_symmetric = symmetricPoints(nearCentrePoints(beams, laserBeams));
        const cv::Vec4d at = zeroOrderPosition(m_symmetric, dots, ideal0, ideal1);
        KYR_SETUP_LOG(kFunction, 1000, L"zero order pos time: %f  ir0xy: %f %f ir1xy: %f %f", m_pass.time(), at[0],
                      at[1], at[2], at[3]);
    }

    // Refers to the list that each call of the step replaces, so it belongs to the latest frame
    // the step has handled.
    const std::vector<int>& symmetric() const { return m_symmetric; }

private:
    VgOrvandine& m_device;
    const TestLoopPass& m_pass;
    const Reconstructor_laserdots_3D& m_reconstructor;
    std::vector<int> m_symmetric;
};

} // namespace

// Returns -1 without a reconstructor, 2 when the device was stopped, and at the end of the frames
// 0 for a live stream or 7 otherwise.
int testLoopDotMovement(VgOrvandine& device, const VgOrvandine::VideoPtr& video, const DeviceSetupHooks& hooks)
{
    postProgressMessageRes(L"message:", kTestLoopText);
    Tamv6m2p4i30t0::AttrContainer& options = device.options();
    const bool brightOnly = getOptionValue<bool>(options, L"BrightOnly");
    device.setCaptureMode(brightOnly ? VgOrvandineCaptureSettings::BrightOnly : VgOrvandineCaptureSettings::Standard);
    Reconstructor_laserdots_3D* reconstructor = ProjectorDeviceAccess::reconstructor(device);
    if (!reconstructor) {
        KYR_SETUP_LOG(kFunction, 1, L" the device has no laser-dot reconstructor");
        return -1;
    }
    // BrightOnly is read once above and given to both the capture mode and the reconstructor, so
    // the two agree when the loop starts.
    prepareTestLoopReconstructor(*reconstructor, ProjectorDeviceAccess::calibration(device), brightOnly);
    KYR_SETUP_LOG(kFunction, 1000, L" Starting test loop");

    FrameRateCap rate(vgTickCount, hooks.sleep);
    TestLoopPass pass(device, video, *reconstructor, nullptr, nullptr, {kFunction, false, true});
    ZeroOrderStep zeroOrder(device, pass, *reconstructor);
    // Hooks the estimate into the pass; the overlay handed to finish below reads the symmetric
    // points it stored.
    pass.onPoints([&zeroOrder] { zeroOrder(); });
    int result = 2;
    while (!device.stopRequested()) {
        // The option is read anew in each pass, so a changed TestLoopFPS takes effect while the
        // loop runs.
        const double fps = rate.next(getOptionValue<double>(options, L"TestLoopFPS"));
        KYR_SETUP_LOG(kFunction, 1000, L" fps: %f", fps);
        postProgressMessageRes(L"pie:", kTestLoopText);
        pass.setRate(fps);
        const PassEnd end = pass.measure();
        if (end == PassEnd::Ended) {
            result = device.isLiveStream() ? 0 : 7;
            break;
        }
        // A skipped pass is not finished and gets no overlay; the loop goes straight back to the
        // stop check.
        if (end == PassEnd::Skipped)
            continue;
        const std::vector<std::int32_t>& bright = reconstructor->getBrightPoints();
        pass.finish({{zeroOrder.symmetric(), cv::Scalar(255, 255, 0), 3},
                     {std::vector<int>(bright.begin(), bright.end()), cv::Scalar(0, 255, 0), 4}});
    }
    // A stop wins over the end of the frames: if both occur, 0 or 7 is replaced by 2.
    if (device.stopRequested())
        result = 2;
    return result;
}

} // namespace Kyr::Projector
