/*
 * Builds the live picture of one pass from a copy of the frame's colour image and hands it on.
 * drawFrame renders the models first if there is an overlay, then lets either the track or the
 * find drawing fill a display image, writes the status text over it and ends in drawFrameQuarn.
 * Find mode is composed of two plain track-mode drawings, one for each frame. An empty display
 * image is the signal that a step had nothing to draw, and it ends the pass without output.
 */
#include "src/LiveLoop/LiveFrameDrawing.h"

#include "src/Base/Options.h"
#include "src/DataStructures/FeatureDrawing.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/RenderTools2d.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceLock.h"
#include "src/DataStructures/Video.h"
#include "src/Edges/EdgeOptions.h"
#include "src/LiveLoop/DensityCounts.h"
#include "src/LiveLoop/LineFeatureOverlay.h"
#include "src/LiveLoop/LoopOptions.h"
#include "src/LiveLoop/LoopState.h"
#include "src/LiveLoop/OverlayRendererCV.h"

#include "KyrCore/KyrCore.h"
#include "KyrData/ColorData.h"
#include "KyrData/DepthData.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cwchar>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace {

// Channel order is blue, green, red, as in the images.
const cv::Scalar kStatusColour(0, 80, 136);
const cv::Scalar kTargetCross(37, 29, 255);
const cv::Scalar kFinderCross(67, 201, 122);

// Returns a new string and leaves `text` alone. The buffer takes only the added part, which has to
// fit in 127 characters; `text` may be of any length.
String appendf(const String& text, const wchar_t* format, ...)
{
    wchar_t buffer[128];
    va_list values;
    va_start(values, format);
    std::vswprintf(buffer, 128, format, values);
    va_end(values);
    return String(std::wstring(text.view()) + buffer);
}

} // namespace

LiveFrameDrawing::LiveFrameDrawing(Options& options) : m_options(options), m_density(std::make_unique<DensityCounts>())
{
}

LiveFrameDrawing::~LiveFrameDrawing() = default;

int featuresInUse(Sequence& sequence, Frame* frame)
{
    if (!frame) return 0;
    // Held until the count is returned. drawFrame calls this after the track drawing has given up
    // its own hold on the same lock.
    const SequenceLock::Scope lock(sequence.trackingLock());
    int n = 0;
    for (const Sequence::FeaturePtr& f : sequence.featuresOf(Sequence::FramePtr(frame)))
        if (f && (f->flags() & 0x1u)) ++n;
    return n;
}

int LiveFrameDrawing::drawFrame(const LiveDrawInputs& in, Frame* frame, double fps, double gps, const String& text)
{
    if (!frame || !frame->colorData() || frame->colorData()->empty()) return 0;
    // With window layout 2 the picture is drawn only if the ShowOpenCV option asks for it.
    if (m_options.trackingWindowLayout() == 2 && !LoopOptions::get<bool>(m_options, L"ShowOpenCV")) return 0;
    // Everything below paints into this copy, so the frame's own colour image stays as captured.
    cv::Mat colour = frame->colorData()->colorImg().clone();
    cv::Mat display;
    // The models go in before scaling, so they are drawn in camera pixels and are then resized and
    // brightened together with the picture.
    if (in.overlay && in.sequence && (in.sequence->flags() & Sequence::Started3D)) overlayModels(in, *frame, colour);
    if (in.state & LoopState::FindMode) {
        // Without a finder frame, drawFrameFindMode returns early, display stays empty and the
        // pass ends below.
        drawFrameFindMode(in, frame, in.sequence ? in.sequence->finderFrame() : nullptr, colour, display);
    } else {
        const bool showFeatures = LoopOptions::get<bool>(m_options, L"ShowFeatures") && !in.overlay;
        const int mode = LoopOptions::get<int>(m_options, L"ColorizationMode");
        drawFrameTrackMode(in, frame, colour, display, mode, showFeatures);
    }
    if (display.empty()) return 0;

    String status = text;
    if (LoopOptions::get<bool>(m_options, L"ShowFPS")) {
        status = appendf(status, L"\nfps: %.2f gps %.2f", fps, gps);
        status = appendf(status, L"\nfeatures %d", in.sequence ? featuresInUse(*in.sequence, frame) : 0);
        const int depth = frame->depthData() ? frame->depthData()->nDepthVals() : 0;
        // A frame without depth keeps the last figure: counts of 5000, 0 and 5200 are shown as
        // 5000, 5000 and 5200.
        if (depth > 0) m_lastDepthCount = depth;
        status = appendf(status, L"\npts %d", m_lastDepthCount);
    }
    RenderTools::drawText(display, status, 0x11, 0x41, kStatusColour, in.drawScale, 1);
    return drawFrameQuarn(in, display);
}

// Scales, brightens, colours and finally marks the image, in that order, so that the brightening
// does not alter the density colours or the features. `out` stays untouched if an input is
// missing.
void LiveFrameDrawing::drawFrameTrackMode(const LiveDrawInputs& in, Frame* frame, const cv::Mat& image, cv::Mat& out,
                                          int colorizationMode, bool showFeatures)
{
    if (!in.sequence || !frame || image.empty()) return;
    const double s = in.drawScale;
    if (s != 1.0)
        cv::resize(image, out, cv::Size(cvRound(image.cols * s), cvRound(image.rows * s)), 0, 0, cv::INTER_LINEAR);
    else
        out = image;
    const int level = LoopOptions::get<int>(m_options, L"VideoEnhancement");
    const cv::Scalar mean = cv::mean(out);
    // The brightening is chosen from the mean over all three channels: means of 90, 120 and 150
    // give 120.
    KyrCore::enhance(out, out, level, KyrCore::brighten((mean[0] + mean[1] + mean[2]) / 3.0));

    // Mode 1 shows depth presence, mode 2 leaves the picture plain, and any other value shows
    // point density.
    if (colorizationMode == 1)
        colorizeDepthPresence(in, frame, out);
    else if (colorizationMode != 2)
        colorizePointDensity(in, frame, out);

    if (!showFeatures) return;
    // The queued marker detection changes features under the tracking lock;
    // held here, only the containers' own locks are taken inside it.
    const SequenceLock::Scope lock(in.sequence->trackingLock());
    if (Kyr::Edges::EdgeOptions::enableTracking()) LineFeatureOverlay::drawLineFeatures(out, *in.sequence, *frame, s);
    const Frames* frames = in.sequence->frames();
    RenderTools::drawFeatures(out, in.sequence, frames ? frames->get(static_cast<unsigned>(-1)) : nullptr, s);
}

// Needs both in.overlay and in.sequence; drawFrame checks them before the call.
void LiveFrameDrawing::overlayModels(const LiveDrawInputs& in, const Frame& frame, cv::Mat& image)
{
    // The frame's camera in the model's coordinates: it looks along its +z, image up along its -y.
    const Vek_1_1::Mat4d<double> m = in.sequence->calcTrafoTo(nullptr) * frame.getTrafoOut();
    const auto column = [&m](int c) {
        return Vek_1_1::Vec3d<float>(static_cast<float>(m(0, c)), static_cast<float>(m(1, c)),
                                     static_cast<float>(m(2, c)));
    };
    // Column 1 is the image's downward direction, hence the minus sign. Column 2 is the viewing
    // direction and column 3 the position.
    const Vek_1_1::Vec3d<float> up = column(1) * -1.0f;
    if (const Vek_1_1::SmartPtr<Camera> camera = in.overlay->camera()) {
        // Lives only to the end of this block, so it is released before renderOverlay runs.
        const AllocCamera lock(camera.get());
        camera->setCamPos(column(3));
        camera->setCamDir(column(2), up);
    }
    in.overlay->renderOverlay(image);
}

std::vector<cv::Point> LiveFrameDrawing::arrowCross(cv::Point c)
{
    // The outline runs once around the cross: tips 48 pixels from the centre, arrow heads 16 to
    // either side, shafts 8 to either side. For a centre of (100, 100) the first point is (100,
    // 148). The last point does not repeat the first, so polylines has to close the shape.
    static const int kOffsets[24][2] = {{0, 48},    {16, 32},   {8, 32},    {8, 8},     {32, 8},    {32, 16},
                                        {48, 0},    {32, -16},  {32, -8},   {8, -8},    {8, -32},   {16, -32},
                                        {0, -48},   {-16, -32}, {-8, -32},  {-8, -8},   {-32, -8},  {-32, -16},
                                        {-48, 0},   {-32, 16},  {-32, 8},   {-8, 8},    {-8, 32},   {-16, 32}};
    std::vector<cv::Point> points;
    points.reserve(24);
    for (const auto& o : kOffsets) points.emplace_back(c.x + o[0], c.y + o[1]);
    return points;
}

void LiveFrameDrawing::drawFrameFindMode(const LiveDrawInputs& in, Frame* frame, Frame* finderFrame,
                                         const cv::Mat& image, cv::Mat& out)
{
    if (!in.sequence || !frame || !finderFrame || image.empty()) return;
    if (!finderFrame->colorData() || finderFrame->colorData()->empty()) return;
    // Mode 2 without features gives a plain scaled picture; the finder frame gets the same
    // treatment so that both have the same scale.
    drawFrameTrackMode(in, frame, image, out, 2, false);
    const cv::Mat finderCopy = finderFrame->colorData()->colorImg().clone();
    cv::Mat finder;
    drawFrameTrackMode(in, finderFrame, finderCopy, finder, 2, false);
    if (out.empty()) return;
    if (!finderCopy.empty() && !finder.empty()) {
        const int w = finder.cols, h = finder.rows;
        cv::Mat half;
        cv::resize(finder, half, cv::Size(static_cast<int>(w * 0.5), static_cast<int>(h * 0.5)), 0, 0,
                   cv::INTER_LINEAR);
        // A finder picture of 640 x 480 becomes 320 x 240 at (320, 240). The clipping matters when
        // the two frames differ in size: the part that would stick out is cut off, since copying
        // outside `out` would fail.
        const cv::Rect inset = cv::Rect(w / 2, h / 2, half.cols, half.rows) & cv::Rect(0, 0, out.cols, out.rows);
        if (inset.area() > 0) half(cv::Rect(0, 0, inset.width, inset.height)).copyTo(out(inset));
    }
    const std::vector<cv::Point> cross = arrowCross(cv::Point(out.cols / 3, out.rows / 3));
    cv::polylines(out, cross, true, kTargetCross, 3, cv::LINE_8, 0);
    // Without a valid motion only the red cross is shown.
    if (!in.motion.isValid()) return;
    std::vector<cv::Point> moved;
    moved.reserve(cross.size());
    for (const cv::Point& p : cross) {
        // Each corner is moved by itself, not just the centre, so the green cross also shows how
        // the motion turns or stretches the view.
        const Vek_1_1::SVec2d<double> m = in.motion.apply(Vek_1_1::SVec2d<double>(p.x, p.y));
        moved.emplace_back(cvRound(m.x), cvRound(m.y));
    }
    cv::polylines(out, moved, true, kFinderCross, 3, cv::LINE_8, 0);
}

int LiveFrameDrawing::drawFrameQuarn(const LiveDrawInputs& in, const cv::Mat& image)
{
    if (image.empty()) return 0;
    RenderTools::showDebugImage("Tracking Video", image, -1);
    // The video picture needs both options and a video; the sink below gets the image regardless
    // of them.
    if (LoopOptions::get<bool>(m_options, L"QuarnDisplay") &&
        LoopOptions::get<bool>(m_options, L"QuarnDisplayUpdate") && in.video)
        in.video->updatePicture(image, true);
    if (m_sink) m_sink(image);
    return 0;
}
