// What the scanner device asks of its laser-dot reconstructor: take a
// calibration, prepare, set the compensation passes and limit, read or carry
// over the projector wavelength scale, and per frame triangulate the dots of
// the two infrared images into points with flags, mark the unsafe ones and
// tell which dots each point came from.
#pragma once

#include "KyrDevice/VgCaptureCalibration.h"

#include <opencv2/core.hpp>

#include <cstdint>
#include <vector>

class VgOrvandineReconstruction {
public:
    // Bits of a triangulated point's flag word.
    static constexpr std::int32_t kBrightBeam = 0x10000;
    static constexpr std::int32_t kUnsafe = 0x20000;
    static constexpr std::int32_t kNoNeighbour = 0x80000;

    // The unsafe-point tests to run, each ORing its bit into the flags.
    struct UnsafeChecks {
        bool peak = false;
        bool radius = false;
        bool credibility = false;
        bool aggressiveBrightOnly = false;
        bool patch = false;
        bool projectionError = false;
        bool noNeighbour = false; // planar points by neighbour analysis
    };

    // A triangulated point with the indices of its dot in image 0 and image 1.
    struct PointDots {
        int point;
        int dot0;
        int dot1;
    };

    // The per-frame work of the sparse channel.
    class Laserdots {
    public:
        // Matched dots to points and per-point flags; the number of points, 0
        // when nothing was triangulated. `forceDeep` searches the wavelength in depth.
        virtual int triangulatePoints(const std::vector<cv::Point2f>& dots0, const std::vector<cv::Point2f>& dots1,
                                      std::vector<cv::Point3f>& points, std::vector<std::int32_t>& flags,
                                      bool forceDeep) = 0;
        // Whether only the bright beams are in use.
        virtual bool brightOnly() const = 0;
        // Whether the accumulated compensation's scale (wavelengthScale) is one to trust.
        virtual bool hasGoodWavelengthScale() const = 0;
        // Runs the checks in the order of UnsafeChecks on the last
        // triangulation; `values` are the 2-D detector's per-dot values.
        virtual void markUnsafePoints(const UnsafeChecks& checks, const cv::Mat& ir0, const cv::Mat& ir1,
                                      const std::vector<cv::Vec6f>& values0, const std::vector<cv::Vec6f>& values1,
                                      std::vector<std::int32_t>& flags) = 0;
        // In point order, the points of the last triangulation that came from
        // a valid triple, with their dots.
        virtual std::vector<PointDots> pointDots() const = 0;

    protected:
        ~Laserdots() = default;
    };

    virtual ~VgOrvandineReconstruction() = default;

    // Takes the cameras and, when present, the beams of "laser_beams".
    virtual void setCalibration(const VgCaptureCalibration& calibration) = 0;
    virtual bool preparation() = 0;
    virtual void setAutoCompensation(int passes) = 0;
    virtual void setProjectorAutoCompensationLimit(double limit) = 0;
    // The scale of the accumulated compensation.
    virtual double wavelengthScale() const = 0;
    // The accumulated compensation with its scale replaced (shift and
    // rotation kept), applied to the projector points.
    virtual bool setWavelengthScale(double scale) = 0;
    // The laser-dot triangulation of the sparse 3-D points, taken once per
    // frame; null when there is none (the sparse channel then stays empty).
    virtual Laserdots* laserdots() { return nullptr; }
};
