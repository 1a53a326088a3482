// The focus adjustment view and the laser power adjustment view.
#include "src/Projector/SetupLoops.h"

#include "TamLib/SyncMessageBox.h"
#include "VekCamCal/VgOrvandineBlobDetector.h"
#include "src/Base/OptionAccess.h"
#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/Video.h"
#include "src/Projector/LaserPowerControl.h"
#include "src/Projector/ProjectorDeviceAccess.h"
#include "src/Projector/SetupLogging.h"
#include "src/Projector/TestLoopPass.h"

#include <opencv2/imgproc.hpp>

#include <string>

namespace Kyr::Projector {

using Vek_1_1::String;
namespace Tam = Tamv6m2p4i30t0;

namespace {

// kFocus and kLaser are the operation names their log lines carry; grabFailed() takes one of them,
// so that a failure shared by both views is still logged under the right operation.
constexpr const char* kFocus = "VgOrvandine::focusAdjustmentView";
constexpr const char* kLaser = "VgOrvandine::laserPowerAdjustmentView";

// Code reading has to stay on: focusAdjustmentView() pairs the markers of the two images by the
// number read from them, and without numbers nothing would be triangulated.
Tam::VgOrvandineBlobDetector::Params focusBlobParams()
{
    Tam::VgOrvandineBlobDetector::Params p;
    p.minArea = 10.f;
    p.maxArea = 2000.f;
    p.codeReadRadii = 5;
    p.readCodes = true;
    return p;
}

// Each marker's corrected ellipse, 2 px wide, and its number when positive.
void drawMarkers(cv::Mat& image, const std::vector<Tam::CircularMarker>& markers)
{
    // A marker without a positive number gets its outline only. On a one-channel infrared image
    // only the first scalar component counts, so 255 draws white; the number sits 8 px right of
    // and above the centre so as not to cover it.
    for (const auto& m : markers) {
        cv::ellipse(image, m.correctedEllipse(), cv::Scalar(255, 0, 0), 2);
        if (m.id > 0)
            cv::putText(image, std::to_string(m.id), m.correctedCenter() + cv::Point2f(8.f, -8.f),
                        cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(255, 0, 0), 1);
    }
}

// Ends both views with the result for a failed grab. The callers come here for a failed save() as
// well, so the log line does not tell the two apart.
int grabFailed(const VgOrvandine& device, const char* function)
{
    KYR_SETUP_LOG(function, 1000, L" ERROR grab failed");
    return device.isLiveStream() ? 0 : 7;
}

} // namespace

// Each pass stands on its own: grab, stretch, detect, draw, show, then triangulate what was
// matched. An unreadable frame is skipped and the loop goes on; only a stop request or a failed
// save or grab ends it.
int focusAdjustmentView(VgOrvandine& device, const VgOrvandine::VideoPtr& video)
{
    device.setCaptureMode(VgOrvandineCaptureSettings::CameraCalibration);
    device.setConstantIrExposureTime(1.0);
    Reconstructor_laserdots_3D* reconstructor = ProjectorDeviceAccess::reconstructor(device);
    const Tam::VgOrvandineBlobDetector detector(focusBlobParams());
    while (!device.stopRequested()) {
        postProgressMessageRes(L"pie:", kTestLoopText);
        // save() comes first, and its failure leaves the grab untried.
        if (!device.save() || !device.grab(true))
            return grabFailed(device, kFocus);
        KYR_SETUP_LOG(kFocus, 1000, L" retrieve...color");
        cv::Mat images[2];
        if (!device.retrieve(images[0], VgCaptureDevice::IrRight) || !device.retrieve(images[1], VgCaptureDevice::IrLeft)) {
            KYR_SETUP_LOG(kFocus, 1000, L" ERROR Retrieve failed, frame skipped");
            continue;
        }
        std::vector<Tam::CircularMarker> markers[2];
        for (int k = 0; k < 2; ++k) {
            // The stretch works in place and comes before the detection, so the detector sees the
            // full range too: with greys from 40 to 90, a 65 becomes about 127. Drawing has to
            // come last, or the outlines would be in the image that is searched for blobs.
            cv::normalize(images[k], images[k], 0, 255, cv::NORM_MINMAX);
            detector.detect(images[k], markers[k], cv::Mat());
            drawMarkers(images[k], markers[k]);
        }
        cv::Mat display;
        // The small black image takes the place of the colour picture, which this view does not
        // retrieve, and no text panel is passed.
        VgOrvandine::createCollageImage(display, cv::Mat::zeros(100, 100, CV_8UC1), images[0], images[1], nullptr);
        if (video)
            video->updatePicture(display, false);
        std::vector<cv::Point2f> left, right;
        // Every marker of one image is compared with every one of the other, and both centres are
        // appended together, so equal indices in left and right form a pair. A number seen twice
        // in one image and once in the other gives two pairs. Number 1 is drawn but not paired.
        for (const auto& a : markers[0])
            for (const auto& b : markers[1])
                if (a.id == b.id && a.id > 1) {
                    left.push_back(a.correctedCenter());
                    right.push_back(b.correctedCenter());
                }
        // The picture has been shown by now, so a pass without a reconstructor or without pairs
        // loses only its log lines.
        if (!reconstructor || left.empty())
            continue;
        reconstructor->set_coordinates(left, right);
        for (const cv::Point3f& p : reconstructor->calculate_3D_data_correspondences_given())
            KYR_SETUP_LOG(kFocus, 1000, L" out3d: %f %f %f ", p.x, p.y, p.z);
    }
    return 1;
}

// Checks and questions come before the loop, so that nothing is written until the stored values
// agree and the user has said yes. In the loop the option is the input and applied is the last
// value known to be in effect.
int laserPowerAdjustmentView(VgOrvandine& device, const VgOrvandine::VideoPtr& video)
{
    if (!device.isLiveStream())
        return 0;
    const LaserPowerControl laser(device.cameraRecords()[2].handle);
    std::uint8_t a = 0, b = 0;
    const bool stored = laser.readStored(a, b);
    KYR_SETUP_LOG(kLaser, 1000, L" Laser power values ivr: %d %d - %s", a, b, stored ? L"OK" : L"FAILED");
    if (a != b) {
        Tam::SyncMessageBoxUserInform(String(L"Unexpected laser power values"), 0x30, 0);
        return 8;
    }
    std::uint8_t low = 0, high = 0;
    // low and high are kept for the log and the panel only; the loop does not compare the option
    // with them but takes the value that write() reports back.
    const LaserPowerLimits limits = laser.readLimits(low, high);
    KYR_SETUP_LOG(kLaser, 1000, L" Laser power limits wr: %d %d - %s", low, high, limits.known ? L"OK" : L"FAILED");
    const String warning(L" WARNING - You are going to modify the laser power. \n\n"
                         L"Click 'NO' if you are not authorized or if you are not absolutely sure of what you are doing.\n\n"
                         L"Wrong settings can cause severe eye injuries.\n  ");
    // Any answer but Yes leaves before the option or the capture mode has been changed.
    if (Tam::SyncMessageBoxUserDecide(warning, 0x24, 0) != Tam::MessageBoxAnswer::Yes)
        return 2;

    Tam::AttrContainer& options = device.options();
    constexpr OptionKey<int> key(L"CurrentLaserPower");
    // Seeding the option with the stored value keeps a number left over from an earlier run from
    // being written to the laser in the first pass.
    setOptionValue<int>(options, key, a);
    device.setCaptureMode(VgOrvandineCaptureSettings::Standard);
    int applied = getOptionValue<int>(options, key);
    while (!device.stopRequested()) {
        const int v = getOptionValue<int>(options, key);
        // Only a difference from applied causes a write. After a failed write applied keeps its
        // old value, so the same request is tried again in the next pass.
        if (v != applied) {
            if (v >= 0 && v <= 255) {
                int written = v;
                const bool ok = laser.write(v, written);
                KYR_SETUP_LOG(kLaser, 1000, L"set laser power values wr: %d %d - %s", written, written,
                              ok ? L"OK" : L"FAILED");
                if (ok) {
                    applied = written;
                    // If 150 is asked for and 120 written, the option becomes 120 as well;
                    // otherwise the two would differ for good and every pass would write again.
                    if (written != v)
                        setOptionValue<int>(options, key, written); // the clamped value is what the laser has
                }
            } else {
                Tam::SyncMessageBoxUserInform(String(L"Invalid value , valid: 0..255"), 0x30, 0);
                // Putting the last applied value back also ends the complaint: with the option
                // left at 300 the message box would return in every pass.
                setOptionValue<int>(options, key, applied);
            }
        }
        if (!device.save() || !device.grab(true))
            return grabFailed(device, kLaser);
        KYR_SETUP_LOG(kLaser, 1000, L" retrieve...color");
        cv::Mat colour, left, right;
        const bool c = device.retrieve(colour, VgCaptureDevice::Color);
        // left receives the IrRight picture and right the IrLeft one, the same order as images[0]
        // and images[1] in the focus view.
        const bool l = device.retrieve(left, VgCaptureDevice::IrRight);
        const bool r = device.retrieve(right, VgCaptureDevice::IrLeft);
        if (!c || !l || !r) {
            KYR_SETUP_LOG(kLaser, 1000, L" ERROR Retrieve failed, frame skipped");
            continue;
        }
        colour = RenderTools::colourToBgr(colour);
        // The panel is rebuilt for each frame because its text shows applied, the value in effect,
        // which may have changed in this pass.
        cv::Mat panel(1024, 1280, CV_8UC3, cv::Scalar(72, 0, 0));
        const cv::Scalar white(255, 255, 255);
        cv::putText(panel, "Orvandine Setup  - laser power adjustment", {15, 30}, cv::FONT_HERSHEY_SIMPLEX, 1.0, white, 1,
                    cv::LINE_8);
        cv::putText(panel, " current laser power value: " + std::to_string(applied) + " ", {10, 100},
                    cv::FONT_HERSHEY_SIMPLEX, 1.0, white, 1, cv::LINE_8);
        cv::putText(panel,
                    "current laser power thresholds  min " + std::to_string(low) + "  max " + std::to_string(high),
                    {10, 190}, cv::FONT_HERSHEY_SIMPLEX, 1.0, white, 1, cv::LINE_8);
        cv::Mat display;
        VgOrvandine::createCollageImage(display, colour, left, right, &panel);
        if (video)
            video->updatePicture(display, false);
    }
    return 1;
}

} // namespace Kyr::Projector
