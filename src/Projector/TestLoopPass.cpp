/*
 * Takes one frame of a test loop through grabbing, dot search, triangulation, error statistics and
 * a plane fit, then draws and shows the outcome. measure() does the first part and leaves dots,
 * points, flags, plane and inliers in members; finish() reads them, so it must follow a measure()
 * that returned Measured, before the next one. A failed save or grab ends the loop, while any
 * other failure only skips the frame. The variant decides on extra logging, the scales of the
 * drawings and whether the infrared images are drawn on directly.
 */
#include "src/Projector/TestLoopPass.h"

#include "src/Base/OptionAccess.h"
#include "src/Calibration/VgOrvandineErrVis.h"
#include "src/DataStructures/Video.h"
#include "src/Projector/ProjectorDeviceAccess.h"
#include "src/Projector/SetupLogging.h"
#include "src/Reconstruction/Reconstructor_laserdots_3D.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace Kyr::Projector {

using Vek_1_1::String;

// Blue, green, red from -1 over 0 to 1, in OpenCV's BGR order: 0 gives (0, 255, 0), 0.75 gives (0,
// 128, 255) and -0.25 gives (128, 255, 0). The cap at 255 is needed because the ramps reach 512,
// which does not fit the channel type.
cv::Vec3b valueToColor(float v)
{
    const auto channel = [](double x) { return static_cast<unsigned char>(std::min(255.0, std::trunc(x))); };
    if (v > 1.0f)
        return {0, 0, 255};
    if (v >= 0.0f)
        return {0, channel(512.0 * (1.0 - v)), channel(512.0 * v)};
    if (v >= -1.0f)
        return {channel(-512.0 * v), channel(512.0 * (v + 1.0)), 0};
    return {255, 0, 0}; // below -1, or NaN
}

namespace {
// In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
cv::Point rounded(const cv::Point2f& p)
{
    return {static_cast<int>(std::nearbyint(p.x)), static_cast<int>(std::nearbyint(p.y))};
}
} // namespace

// comparison and hooks may be null; the comparison drawings and the exposure feed are then left
// out.
TestLoopPass::TestLoopPass(VgOrvandine& device, const VgOrvandine::VideoPtr& video,
                           Reconstructor_laserdots_3D& reconstructor, Reconstructor_laserdots_3D* comparison,
                           const DeviceSetupHooks* hooks, Variant variant)
    : m_device(device), m_video(video), m_reconstructor(reconstructor), m_comparison(comparison), m_hooks(hooks),
      m_variant(variant)
{
}

int TestLoopPass::option(const OptionKey<int>& key) const
{
    return getOptionValue<int>(m_device.options(), key);
}

void TestLoopPass::show(const cv::Mat& image) const
{
    if (m_video && !image.empty())
        m_video->updatePicture(image, false);
}

// False has two meanings, told apart by ended: true when save or grab failed and the loop has to
// end, false when only a picture was missing and the next frame may be tried.
bool TestLoopPass::acquire(bool& ended)
{
    const char* fn = m_variant.function;
    ended = false;
    if (!m_device.save()) {
        if (!m_variant.plain())
            KYR_SETUP_LOG(fn, 1000, L" ERROR grab failed");
        else
            KYR_SETUP_LOG(fn, 1000, L" ERROR save failed");
        ended = true;
        return false;
    }
    if (!m_device.grab(true)) {
        KYR_SETUP_LOG(fn, 1000, L" ERROR grab failed");
        ended = true;
        return false;
    }
    if (m_variant.dotMovement) {
        KYR_SETUP_LOG(fn, 1000, L" grabbed fr %d", m_grabbed++);
        KYR_SETUP_LOG(fn, 1000, L" retrieve...color");
    }
    // m_view0 and m_view1 may share these buffers from the frame before; releasing them first
    // means the new frame is not written into a shared one.
    m_colour.release();
    m_ir0.release();
    m_ir1.release();
    const bool c = m_device.retrieve(m_colour, VgCaptureDevice::Color);
    const bool a = m_device.retrieve(m_ir0, VgCaptureDevice::IrRight);
    const bool b = m_device.retrieve(m_ir1, VgCaptureDevice::IrLeft);
    if (!c || !a || !b) {
        KYR_SETUP_LOG(fn, 1000, L" ERROR Retrieve failed, frame skipped");
        return false;
    }
    if (m_variant.dotMovement) {
        KYR_SETUP_LOG(fn, 1000, L" retrieve...ir0 %d %d", m_ir0.rows, m_ir0.cols);
        // The request is taken only once all three pictures are there, so one made during a
        // skipped frame waits for the next complete frame.
        if (ProjectorDeviceAccess::takeSnapshotRequest(m_device))
            ProjectorDeviceAccess::markSnapshot(m_device);
    }
    m_colour = RenderTools::colourToBgr(m_colour);
    VgOrvandine::GrabData data;
    m_device.getGrabData(data);
    m_time = data.timestamp;
    return true;
}

void TestLoopPass::logDotCounts() const
{
    KYR_SETUP_LOG(m_variant.function, 1000, L" dots %d , %d ", static_cast<int>(m_dots0.size()),
                  static_cast<int>(m_dots1.size()));
}

// Before the dot overlay m_view0 and m_view1 still belong to an earlier frame, so the raw infrared
// images are shown instead; afterDots selects the views. Error pictures are not drawn for a
// skipped frame, so every selection other than 1 and 2 falls back to the colour image.
void TestLoopPass::skipShow(bool afterDots) const
{
    const int current = option(L"CurrentImage");
    const cv::Mat& first = afterDots ? m_view0 : m_ir0;
    const cv::Mat& second = afterDots ? m_view1 : m_ir1;
    if (current == 1)
        show(first);
    else if (current == 2)
        show(second);
    else if (afterDots || m_variant.dotMovement) {
        cv::Mat small;
        cv::resize(m_colour, small, cv::Size(640, 480), 0, 0, cv::INTER_LINEAR);
        show(small);
    } else
        show(m_colour);
}

// Tells the exposure hook how bright the dots were that led to 3D points. Both lists get their
// entries together, so the same index means the same point seen by the two cameras.
void TestLoopPass::feedExposure()
{
    const bool use = getOptionValue<bool>(m_device.options(), L"UseAutoIRInDevLoop");
    if (!use || !m_device.isLiveStream() || !m_hooks || !m_hooks->feedAutoExposure)
        return;
    std::vector<VgOrvandine::DotInfo> info0, info1;
    const auto& triples = m_reconstructor.getTripleCorrespondences();
    for (std::size_t i = 0; i < m_points.size(); ++i) {
        // The way leads from the point to its correspondence and on to the dot records: if point 4
        // uses triple 9 with idx0 12 and idx1 15, then m_records0[12] and m_records1[15] are read.
        // An index out of range at any step drops the point from both lists.
        const int c = m_reconstructor.getUsedCorrespondence(static_cast<int>(i));
        if (c < 0 || c >= static_cast<int>(triples.size()) || triples[static_cast<std::size_t>(c)].valid < 0)
            continue;
        const auto& t = triples[static_cast<std::size_t>(c)];
        const bool bright = (m_flags[i] & Reconstructor_laserdots_3D::kBrightBeam) != 0;
        const auto value = [](float v) { return static_cast<std::int32_t>(std::lround(v)); };
        if (t.idx0 < 0 || t.idx0 >= static_cast<int>(m_records0.size()) || t.idx1 < 0 ||
            t.idx1 >= static_cast<int>(m_records1.size()))
            continue;
        const cv::Vec6f& r0 = m_records0[static_cast<std::size_t>(t.idx0)];
        const cv::Vec6f& r1 = m_records1[static_cast<std::size_t>(t.idx1)];
        info0.push_back({value(r0[0]), value(r0[4]), bright});
        info1.push_back({value(r1[0]), value(r1[4]), bright});
    }
    // The mean grey comes from the copy that measure() makes in the plain variant, the only one
    // that calls this method. A negative return is not logged as a new time.
    const double time = m_hooks->feedAutoExposure(std::move(info0), std::move(info1), cv::mean(m_ir0Copy)[0]);
    if (time >= 0.0)
        KYR_SETUP_LOG(m_variant.function, 1000, L" set to IrExposureTime %f", time);
}

void TestLoopPass::drawErrors()
{
    const char* fn = m_variant.function;
    std::vector<cv::Vec4f> lists[3];
    double e[3];
    for (int v = 0; v < 3; ++v)
        e[v] = m_reconstructor.getProjectionError(lists[v], v);
    KYR_SETUP_LOG(fn, 1000, L" RMS time: %f IR0: %f  IR1: %f Proj: %f", m_time, e[0], e[1], e[2]);
    if (m_variant.plain()) {
        // One entry per measured frame, the mean of the two camera errors without the projector's:
        // 0.2 and 0.4 add 0.3. The history is not cleared here, so the logged mean covers all
        // frames this object has measured.
        m_rmsHistory.push_back((e[0] + e[1]) * 0.5);
        double sum = 0.0;
        for (double r : m_rmsHistory)
            sum += r;
        KYR_SETUP_LOG(fn, 1000, L" RMS mean: %f ", sum / static_cast<double>(m_rmsHistory.size()));
    }
    const char* titles[3] = {"%f fps - IR0", "%f fps - IR1", "%f fps - Projector"};
    const cv::Point2f origins[3] = {{0.f, 0.f}, {0.f, 0.f}, {800.f, 600.f}};
    const double scale = m_variant.dotMovement ? 30.0 : 100.0;
    for (int v = 0; v < 3; ++v) {
        char title[64];
        std::snprintf(title, sizeof title, titles[v], m_rate);
        m_errors[v].release();
        ErrVis::drawProjectionErrors(m_errors[v], lists[v], scale, std::string(title), origins[v], 40, true);
    }
    if (!m_comparison)
        return;
    // The lists are reused for the second reconstructor, which is possible only because the first
    // one's errors have already been drawn.
    for (int v = 0; v < 3; ++v)
        e[v] = m_comparison->getProjectionError(lists[v], v);
    KYR_SETUP_LOG(fn, 1000, L" RMS time: %f IR0: %f  IR1: %f Proj: %f", m_time, e[0], e[1], e[2]);
    for (int v = 0; v < 3; ++v) {
        char title[64];
        std::snprintf(title, sizeof title, titles[v], -1.0);
        // The clone keeps the first reconstructor's drawing as the background while m_errors[v] is
        // the output; without it both arguments would share their pixels.
        const cv::Mat base = m_errors[v].clone();
        ErrVis::drawProjectionErrors(m_errors[v], lists[v], 100.0, std::string(title), origins[v], 80, false, base);
    }
}

// The steps build on one another, and an early return leaves the members of the later steps as the
// previous frame set them. Only Measured means that they all belong to this frame.
PassEnd TestLoopPass::measure()
{
    const char* fn = m_variant.function;
    bool ended = false;
    if (!acquire(ended))
        return ended ? PassEnd::Ended : PassEnd::Skipped;

    // M2: dots.
    m_dots0.clear();
    m_dots1.clear();
    // The records are read with the same index as the dots, both for the circle radius below and
    // in feedExposure().
    if (!VgOrvandine::findDots(m_ir0, m_ir1, m_dots0, m_dots1, !m_device.isLiveStream(), &m_records0, &m_records1,
                               &m_device.options())) {
        if (m_variant.dotMovement)
            logDotCounts();
        skipShow(false);
        return PassEnd::Skipped;
    }
    logDotCounts();

    // M3: dot overlay.
    const bool showDots = option(L"ShowDots") == 1;
    if (!m_variant.plain()) {
        if (showDots) {
            const float f = 1.0f / 30.0f;
            for (std::size_t k = 0; k < m_dots0.size(); ++k) {
                const float v = k < m_records0.size() ? m_records0[k][0] : 0.0f;
                // The radius grows with the size of the record's first value: 100 gives 100 / 30 +
                // 1, cut to 4 px. A dot without a record gets radius 1.
                cv::circle(m_ir0, rounded(m_dots0[k]), static_cast<int>(std::abs(v) * f + 1.0f), cv::Scalar(255), 1,
                           cv::LINE_AA);
            }
            for (const auto& d : m_dots1)
                cv::circle(m_ir1, rounded(d), 5, cv::Scalar(255), 1, cv::LINE_AA);
        }
        // These assignments share pixels instead of copying, so the circles drawn into the
        // infrared images above appear in the views.
        m_view0 = m_ir0;
        m_view1 = m_ir1;
        if (m_variant.dotMovement)
            logDotCounts();
    } else {
        // In the plain variant the overlay goes into colour copies. The untouched infrared image
        // is cloned for the mean grey that feedExposure() passes on.
        m_ir0Copy = m_ir0.clone();
        cv::cvtColor(m_ir0, m_view0, cv::COLOR_GRAY2BGR);
        cv::cvtColor(m_ir1, m_view1, cv::COLOR_GRAY2BGR);
        if (showDots) {
            const std::vector<cv::Point2f>* lists[2] = {&m_dots0, &m_dots1};
            cv::Mat* views[2] = {&m_view0, &m_view1};
            for (int k = 0; k < 2; ++k) {
                for (const auto& d : *lists[k])
                    cv::circle(*views[k], rounded(d), 1, cv::Scalar(0, 0, 255), 1, cv::LINE_AA);
                cv::putText(*views[k], "num Dots: " + std::to_string(lists[k]->size()), {20, 80},
                            cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0, 0, 255), 1, cv::LINE_AA);
            }
        }
    }

    // M4: triangulation.
    m_points.clear();
    m_flags.clear();
    if (m_reconstructor.triangulatePoints(m_dots0, m_dots1, m_points, m_flags, false) <= 0 || m_points.empty()) {
        KYR_SETUP_LOG(fn, 1000, L" no 3d dots ");
        skipShow(true);
        return PassEnd::Skipped;
    }
    // The comparison's points are discarded; the call is there so that its projection errors in
    // drawErrors() come from the same dots. If it finds no points, the whole frame is skipped,
    // even though the main reconstructor has some.
    if (m_comparison) {
        std::vector<cv::Point3f> points;
        std::vector<std::int32_t> flags;
        if (m_comparison->triangulatePoints(m_dots0, m_dots1, points, flags, false) <= 0) {
            KYR_SETUP_LOG(fn, 1000, L" no 3d dots ");
            skipShow(true);
            return PassEnd::Skipped;
        }
    }

    // The callback runs as soon as points and flags are complete, before the errors and the plane
    // of this frame exist; it must not rely on those.
    if (m_onPoints)
        m_onPoints();

    // M5: exposure feed (the double-mode loop feeds its own controller).
    if (m_variant.plain())
        feedExposure();

    // M6: counts and reprojection errors.
    KYR_SETUP_LOG(fn, 1000, L" number of found 3D points: %d", static_cast<int>(m_points.size()));
    drawErrors();

    // M7: plane of the central beam window.
    const cv::Mat beams = ProjectorDeviceAccess::calibration(m_device).getCustomMatrix(String(L"laser_beams"));
    // m_inliers holds indices into m_points, which finish() uses to colour the points, so both
    // must stay unchanged until then.
    m_plane = fitPlaneInBeamWindow(m_points, m_flags, beams, m_device.options(), m_inliers);
    KYR_SETUP_LOG(fn, 1000, L" plane time %f dist %f rms %f", m_time, m_plane.distance(), m_plane.rms);
    return PassEnd::Measured;
}

// Draws in layers, later ones covering earlier ones: all points, the caller's marks, the plane's
// inliers coloured by distance and, on top, a black ring for bright beams.
void TestLoopPass::finish(const std::vector<Marks>& marks)
{
    const char* fn = m_variant.function;
    // M8: colour overlay.
    std::vector<cv::Point2f> projected;
    // Without a colour sensor projected stays empty. As a measured frame has at least one point,
    // the size comparison below then fails and the overlay is left out.
    if (const auto colourSensor = ProjectorDeviceAccess::calibration(m_device).calibration(VgCaptureCalibration::kColor))
        colourSensor->projectPoints(m_points, projected, true, false);
    KYR_SETUP_LOG(fn, 1000, L"number of bright points: %d", static_cast<int>(m_reconstructor.getBrightPoints().size()));
    if (option(L"ShowDots") == 1 && projected.size() == m_points.size() && m_colour.type() == CV_8UC3) {
        for (std::size_t i = 0; i < m_points.size(); ++i) {
            if (m_flags[i] & 0x40000)
                cv::circle(m_colour, rounded(projected[i]), 1, cv::Scalar(0, 0, 255), 2, cv::LINE_8);
            else
                cv::circle(m_colour, rounded(projected[i]), 1, cv::Scalar(255, 0, 0), 1, cv::LINE_8);
        }
        for (const Marks& m : marks)
            for (int k : m.points)
                if (k >= 0 && k < static_cast<int>(projected.size()))
                    cv::circle(m_colour, rounded(projected[static_cast<std::size_t>(k)]), 1, m.colour, m.thickness,
                               cv::LINE_8);
        // With points in metres the colour scale saturates at 3 mm in the plain variant and at 1
        // mm in the others: 0.0015 m off the plane becomes 0.5, yellow, in the first and 1.5, full
        // red, in the second. Since the normal faces the origin, red lies on the origin's side of
        // the plane and blue beyond it.
        const double scale = m_variant.plain() ? 333.3333333333333 : 1000.0;
        for (int k : m_inliers) {
            if (k < 0 || k >= static_cast<int>(m_points.size()))
                continue;
            const cv::Point3f& p = m_points[static_cast<std::size_t>(k)];
            const double d = (Eigen::Vector3d(p.x, p.y, p.z) - m_plane.point).dot(m_plane.normal);
            const int thickness = std::abs(d) > 1.0 ? static_cast<int>(2.0 * std::abs(d)) : 2;
            const cv::Vec3b c = valueToColor(static_cast<float>(d * scale));
            // projected has as many entries as m_points, so the range check on k above covers this
            // access too.
            const cv::Point at = rounded(projected[static_cast<std::size_t>(k)]);
            cv::circle(m_colour, at, 1, cv::Scalar(c[0], c[1], c[2]), thickness, cv::LINE_8);
            if (m_flags[static_cast<std::size_t>(k)] & Reconstructor_laserdots_3D::kBrightBeam)
                cv::circle(m_colour, at, 1, cv::Scalar(0, 0, 0), 1, cv::LINE_8);
        }
    }

    // M9: display.
    const int current = option(L"CurrentImage");
    // The statistics are written into the colour image only, so they are seen just when that image
    // is the one selected.
    if (m_variant.plain() && getOptionValue<bool>(m_device.options(), L"ShowIRExposureStats")) {
        VgOrvandine::GrabData data;
        m_device.getGrabData(data);
        std::ostringstream text;
        switch (data.autoIrMode) {
        case 0: text << "Optimized: " << data.autoIrMeanGrey << (data.autoIrRatioOk ? " dark" : " bright"); break;
        case 1: text << "HDR"; break;
        case 2: text << "Constant: " << data.irExposureTime[0]; break;
        case 3: text << "Searching"; break;
        // An unknown mode is logged and adds no text of its own; the common part with time, mean
        // and point count still follows.
        default: KYR_SETUP_LOG(fn, 1000, L"Unknown state in grabdata auto ir");
        }
        text << " Current exp time: " << data.irExposureTime[0] << " MeanIr: " << data.autoIrMeanGrey
             << " NumPts: " << static_cast<unsigned long long>(m_points.size());
        cv::putText(m_colour, text.str(), {20, 80}, cv::FONT_HERSHEY_SIMPLEX, 0.5, cv::Scalar(0, 0, 255), 1, cv::LINE_AA);
    }
    // The selection does not follow the order of m_errors: 3 is the projector, stored last, while
    // 4 and 5 are the two infrared cameras.
    switch (current) {
    case 1: show(m_view0); break;
    case 2: show(m_view1); break;
    case 3: show(m_errors[2]); break;
    case 4: show(m_errors[0]); break;
    case 5: show(m_errors[1]); break;
    default:
        if (m_variant.dotMovement) {
            cv::Mat small;
            cv::resize(m_colour, small, cv::Size(640, 480), 0, 0, cv::INTER_LINEAR);
            show(small);
        } else
            show(m_colour);
    }
}

} // namespace Kyr::Projector
