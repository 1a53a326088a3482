// The live image of a capture pass: the frame's colour image scaled by the
// run's draw scale and brightened, coloured by point density or depth
// presence, with the tracked features and line features (or, with an
// overlay renderer, the project's models instead of the features); while tracking is
// lost (find mode) the newest frame with the finder frame as a half-size
// inset in the bottom-right quarter and two arrow crosses (red: the target
// place, green: where the finder view lies now). A status text goes into the
// top-left corner, and the image is handed to the run's video picture.
//
// Images are 8-bit, three channels, blue-green-red; colours blue-green-red.
// Options are read at the moment of use from the store given at
// construction. Used on the capture loop's thread only; the density grid is
// read under its lock, which is held only for that read.
#pragma once

#include "src/Bundler/MotionEstimate.h"

#include "VekBase/String.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Options;
class OverlayRendererCV;

namespace Tamv6m2p4i30t0 {
class DensityCounts;
class Frame;
class Sequence;
class Video;
} // namespace Tamv6m2p4i30t0

// The features of `frame` in use (flag 0x1), counted under the sequence's
// tracking lock; 0 for a null frame.
int featuresInUse(Tamv6m2p4i30t0::Sequence& sequence, Tamv6m2p4i30t0::Frame* frame);

// What one pass of the loop gives the drawing; it owns none of it.
struct LiveDrawInputs {
    Tamv6m2p4i30t0::Sequence* sequence = nullptr;
    std::uint32_t state = 0;       // the loop's current state word (0x400: find mode)
    double drawScale = 1.0;        // display pixels per camera pixel
    int depthShape = 1;            // 1: round density spots, else squares
    Tamv6m2p4i30t0::MotionEstimate motion; // finder frame to newest frame
    Tamv6m2p4i30t0::Video* video = nullptr;
    cv::Mat* frameDensityMat = nullptr; // the last depth-derived image of the run
    OverlayRendererCV* overlay = nullptr; // draws the project's models into the colour image; null: none
};

class LiveFrameDrawing {
public:
    using Frame = Tamv6m2p4i30t0::Frame;
    // Called with every finished live image (after the video picture got it).
    using PictureSink = std::function<void(const cv::Mat&)>;

    explicit LiveFrameDrawing(Options& options);
    ~LiveFrameDrawing();

    // Draws `frame` (null or without colour: nothing) and hands it on; 0.
    int drawFrame(const LiveDrawInputs& in, Frame* frame, double fps, double gps, const Vek_1_1::String& text);
    void drawFrameTrackMode(const LiveDrawInputs& in, Frame* frame, const cv::Mat& image, cv::Mat& out,
                            int colorizationMode, bool showFeatures);
    void drawFrameFindMode(const LiveDrawInputs& in, Frame* frame, Frame* finderFrame, const cv::Mat& image,
                           cv::Mat& out);
    int drawFrameQuarn(const LiveDrawInputs& in, const cv::Mat& image);

    // Point density: spots from yellow (sparse) to green (dense) blended over
    // the image where the frame's depth meets the sequence's density grid.
    void colorizePointDensity(const LiveDrawInputs& in, Frame* frame, cv::Mat& image);
    void colorizePointDensityDense(const LiveDrawInputs& in, Frame* frame, cv::Mat& image, unsigned threshold);
    void colorizePointDensitySparse(const LiveDrawInputs& in, Frame* frame, cv::Mat& image, unsigned threshold);
    // One spot of `radius` centred at (x, y) for the frame point `point`.
    void drawCircleForDensityAroundPoint(const LiveDrawInputs& in, cv::Mat& image, int x, int y, const Frame& frame,
                                         const cv::Vec3d& point, unsigned threshold, int radius);
    // Sepia where the frame has depth.
    void colorizeDepthPresence(const LiveDrawInputs& in, Frame* frame, cv::Mat& image);

    // The project's models drawn into `image` (the frame's colour image) from the frame's pose.
    void overlayModels(const LiveDrawInputs& in, const Frame& frame, cv::Mat& image);

    // The red arrow cross's 24 points around (cx, cy).
    static std::vector<cv::Point> arrowCross(cv::Point centre);

    void setPictureSink(PictureSink sink) { m_sink = std::move(sink); }

private:
    Options& m_options;
    int m_lastDepthCount = 0; // keeps the "pts" line steady over frames without depth
    cv::Mat m_spotMask;       // the round density spot, rebuilt when its radius changes
    std::unique_ptr<Tamv6m2p4i30t0::DensityCounts> m_density; // the grid counts near the spots of a pass
    PictureSink m_sink;
};
