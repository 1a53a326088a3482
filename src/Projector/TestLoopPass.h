// The per-frame measurement pass of the scanner's test loops: acquire the
// three images, find the laser dots of both infrared images, triangulate
// them, log the point count, the three reprojection errors and the plane of
// the central beam window, draw the dots, the error images and the colour
// overlay, and show the image the option "CurrentImage" selects.
//
// Units: metres (points, plane), pixels (dots, errors), seconds (the frame's
// time stamp). Colours BGR. Threads: the loop's thread; the options are read
// at every use.
#pragma once

#include "src/Base/OptionCatalog.h"

#include "src/Devices/DeviceSetupHooks.h"
#include "src/DataStructures/ColourImage.h"
#include "src/DataStructures/Video.h"
#include "src/Projector/SetupFits.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <vector>

class Reconstructor_laserdots_3D;

namespace Kyr::Projector {

// A value in [-1, 1] as a colour: green at 0, red at 1 and above, blue at -1
// and below (and for NaN).
cv::Vec3b valueToColor(float v);

// How the pass ended.
enum class PassEnd {
    Measured, // every step ran, an image was shown
    Skipped,  // the frame ended early; the loop goes on
    Ended,    // save or grab failed: the loop ends
};

class TestLoopPass {
public:
    // The variants of the double-mode and dot-movement loops: grey dot
    // circles, no exposure feed and no RMS mean, a save failure logged as a
    // grab failure, inlier colours scaled for +-1 mm. The dot-movement loop
    // further traces the grab and retrieve, marks requested snapshots, logs
    // the dot counts before and after the overlay, draws the error images at
    // scale 30 titled with the loop's frame rate and shows the colour image
    // at 640 x 480.
    struct Variant {
        const char* function = "VgOrvandine::testLoop";
        bool doubleMode = false;
        bool dotMovement = false;
        bool plain() const { return !doubleMode && !dotMovement; }
    };

    // Points of the colour overlay marked in one colour (BGR) and thickness,
    // drawn in the order given, after all points and before the inliers.
    struct Marks {
        std::vector<int> points;
        cv::Scalar colour;
        int thickness = 1;
    };

    TestLoopPass(VgOrvandine& device, const VgOrvandine::VideoPtr& video, Reconstructor_laserdots_3D& reconstructor,
                 Reconstructor_laserdots_3D* comparison, const DeviceSetupHooks* hooks, Variant variant);

    // Steps up to the plane (M1 to M7); Measured when the frame reached it.
    PassEnd measure();
    // The colour overlay (M8, with the given marks) and the display (M9).
    void finish(const std::vector<Marks>& marks = {});

    // Runs on every frame with 3-D points, right after the triangulation.
    void onPoints(std::function<void()> action) { m_onPoints = std::move(action); }
    // The frame rate the error images' titles show (the dot-movement loop's).
    void setRate(double fps) { m_rate = fps; }

    // The frame that measure() took.
    const cv::Mat& ir0() const { return m_ir0; }
    const std::vector<cv::Point3f>& points() const { return m_points; }
    const std::vector<cv::Point2f>& dots0() const { return m_dots0; }
    const std::vector<cv::Point2f>& dots1() const { return m_dots1; }
    const PlaneParam& plane() const { return m_plane; }
    double time() const { return m_time; }
    const std::vector<double>& rmsHistory() const { return m_rmsHistory; }

private:
    bool acquire(bool& ended);
    void show(const cv::Mat& image) const;
    int option(const OptionKey<int>& key) const;
    void skipShow(bool afterDots) const;
    void logDotCounts() const;
    void feedExposure();
    void drawErrors();

    VgOrvandine& m_device;
    VgOrvandine::VideoPtr m_video;
    Reconstructor_laserdots_3D& m_reconstructor;
    Reconstructor_laserdots_3D* m_comparison;
    const DeviceSetupHooks* m_hooks;
    Variant m_variant;
    std::vector<double> m_rmsHistory;

    cv::Mat m_colour, m_ir0, m_ir1, m_ir0Copy, m_view0, m_view1;
    cv::Mat m_errors[3];
    std::vector<cv::Point2f> m_dots0, m_dots1;
    std::vector<cv::Vec6f> m_records0, m_records1;
    std::vector<cv::Point3f> m_points;
    std::vector<std::int32_t> m_flags;
    PlaneParam m_plane;
    std::vector<int> m_inliers;
    double m_time = 0.0;
    std::function<void()> m_onPoints;
    double m_rate = -1.0;
    int m_grabbed = 0;
};

} // namespace Kyr::Projector
