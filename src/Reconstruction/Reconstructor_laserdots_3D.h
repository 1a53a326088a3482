// Three-view laser-dot reconstructor: infrared camera 0, infrared camera 1
// and the projector, whose beam pattern acts as a third, virtual camera.
// Dots are matched along the rectified epipolar lines of the three pairs,
// intersected by least squares, checked by plausibility tests, and the
// projector's drift (wavelength scale, shift, rotation) is tracked per frame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <opencv2/core.hpp>

#include "VekCamCal/CameraSensor.h"
#include "src/Reconstruction/ReconstructorSettings.h"
#include "src/Reconstruction/WavelengthCompensationFit.h"

class VgCaptureCalibration;

class Reconstructor_laserdots_3D {
public:
    using SensorPtr = std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor>;
    using CompInfo = WavelengthCompensationFit::WavelengthCompInfo;
    // Per-dot values of the 2-D detector (peak, cxx, cyy, offset, background, 0).
    using DotValues = std::vector<cv::Vec6f>;

    // Bits of the per-point flag word.
    static constexpr std::int32_t kBeamMask = 0xFFFF;
    static constexpr std::int32_t kBrightBeam = 0x10000;
    static constexpr std::int32_t kUnsafe = 0x20000;
    static constexpr std::int32_t kNoNeighbour = 0x80000;
    // The beam index must fit the flag word's low 16 bits.
    static constexpr int kMaxBeams = 0x10000;

    struct triple_correspondence_type {
        std::int32_t idx0 = 0;  // dot in camera 0
        std::int32_t idx1 = 0;  // dot in camera 1
        std::int32_t idx2 = 0;  // beam (0 in two-camera mode)
        std::int32_t valid = 0; // 1 use, 0 do not; -1/-2 only while resolving
        cv::Vec3d point{0, 0, 0};
        double d12 = 0.0, d01 = 0.0, d02 = 0.0;
    };

    struct view_type {
        std::int32_t index = 0;
        double uncertainty = 0.0;
        SensorPtr sensor;
        std::vector<cv::Point2f> coordinates;
        std::vector<cv::Point2f> normalized;
        std::array<cv::Mat, 3> rectQ, rectR, rectP;
        std::int64_t pointCount = 0;
        std::vector<std::int32_t> usage;
        std::array<std::vector<cv::Point2f>, 3> rectified;
        std::array<std::int32_t, 3> horizontal{0, 0, 0};
        std::array<double, 3> bucketMin{0, 0, 0}, bucketMax{0, 0, 0}, bucketWidth{0, 0, 0};
        // Point lists along the epipolar direction, one after another: list k
        // holds index[start[k]] ... index[start[k + 1] - 1].
        struct BucketLists {
            std::vector<std::int32_t> start{0};
            std::vector<std::int32_t> index;

            std::size_t size() const { return start.size() - 1; }
            std::span<const std::int32_t> operator[](std::size_t k) const
            {
                return {index.data() + start[k], index.data() + start[k + 1]};
            }
        };
        BucketLists buckets;

        // Rectified coordinate across (constant along) the epipolar lines of
        // the pair (this, other), and the one along them.
        float across(int other, int i) const
        {
            return horizontal[other] ? rectified[other][i].y : rectified[other][i].x;
        }
        float along(int other, int i) const
        {
            return horizontal[other] ? rectified[other][i].x : rectified[other][i].y;
        }
    };

    explicit Reconstructor_laserdots_3D(const ReconstructorSettings& settings = {});

    // Set-up.
    bool hasLaserBeams = false;
    void setCalibrationAndPrepare(const VgCaptureCalibration& calibration);
    void set_calibrations(SensorPtr camera0, SensorPtr camera1, SensorPtr projector);
    bool preparation();
    // Takes the beam table (N x 3: brightness, x, y). A table of another shape
    // or with 65536 rows or more is refused (false, nothing changed).
    bool set_LaserBeamsFromCalib(const cv::Mat& beams);
    void resetPattern();
    void useBrightOnly(bool brightOnly);

    // Per frame.
    void set_coordinates(const std::vector<cv::Point2f>& dots0, const std::vector<cv::Point2f>& dots1);
    int triangulatePoints(const std::vector<cv::Point2f>& dots0, const std::vector<cv::Point2f>& dots1,
                          std::vector<cv::Point3f>& points, std::vector<std::int32_t>& flags, bool forceDeep);
    std::vector<cv::Point3f> calculate_3D_data();
    std::vector<cv::Point3f> calculate_3D_data_correspondences_given();
    void triangulate_triple_correspondences(std::vector<cv::Point3f>& out);
    // Observed and projected dot of each point in `view` (0, 1 infrared, 2
    // projector); empty, with 0, when the view has no dots for the points (the
    // projector without a beam table).
    double getProjectionError(std::vector<cv::Vec4f>& out, int view);
    bool hasGoodAccumulatedScaleCorrection() const;

    // Projector compensation.
    // Applies info to the uncompensated pattern; false when refused (scale
    // outside 0.95..1.05: nothing changes) or when there are no beams.
    bool updateProjectorPtsToPatternCompensationState(const CompInfo& info);
    void setNextWavelengthComp(const CompInfo& info);
    void triangulateWithAutoWaveLengthCorrection(const std::vector<cv::Point2f>& dots0,
                                                 const std::vector<cv::Point2f>& dots1,
                                                 std::vector<cv::Point3f>& points, bool deep);
    double compensatePatternErrors();

    // Unsafe-point tests: each ORs its bit into flags and returns the number
    // of points it marked; 0 when there are no points or flags has another size.
    int markUnsafeByPeakValue(std::vector<std::int32_t>& flags, DotValues values0, DotValues values1) const;
    int markUnsafeByRadius(std::vector<std::int32_t>& flags);
    int markUnsafeByCredibility(std::vector<std::int32_t>& flags) const;
    int markUnsafeByAggressiveBrightOnly(std::vector<std::int32_t>& flags) const;
    int markUnsafeByPatchComparison(std::vector<std::int32_t>& flags, const cv::Mat& image0,
                                    const cv::Mat& image1) const;
    int markUnsafeByProjectionError(std::vector<std::int32_t>& flags) const;
    int markPlanarByNeigbourAnalysis(std::vector<std::int32_t>& flags) const;

    // Accessors.
    void setTriangulateWithProjector(bool on) { triangulateWithProjector = on; }
    void setUncertainties(double u0, double u1, double u2);
    int getAutoCompensation() const { return autoCompensation; }
    void setAutoCompensation(int passes) { autoCompensation = passes; }
    double getProjectorAutoCompensationLimit() const { return autoCompensationLimit; }
    void setProjectorAutoCompensationLimit(double limit) { autoCompensationLimit = limit; }
    bool getBrightOnly() const { return brightOnly; }
    const std::vector<std::int32_t>& getBrightPoints() const { return brightPoints; }
    int getNumBeams() const { return static_cast<int>(views[2].coordinates.size()); }
    cv::Point2f getCam0Coordinate(int i) const { return coordinateOf(0, i); }
    cv::Point2f getCam1Coordinate(int i) const { return coordinateOf(1, i); }
    cv::Point2f getProjectorCoordinate(int i) const { return coordinateOf(2, i); }
    void get_coordinatesPro0(std::vector<cv::Point2f>& out) const { out = views[2].coordinates; }
    std::int32_t getUsedCorrespondence(int i) const { return usedCorrespondences.at(i); }
    void setTripleCorrespondences(const std::vector<triple_correspondence_type>& t) { triples = t; }
    const std::vector<triple_correspondence_type>& getTripleCorrespondences() const { return triples; }
    const std::vector<cv::Point3f>& getPoints() const { return points; }
    // The projector's coordinates are always current; its undistorted and
    // rectified points and buckets only from the next search or
    // triangulation on after a compensation.
    const view_type& view(int i) const { return views.at(i); }
    CompInfo accumulatedWavelengthCompInfo() const { return accumulatedComp; }
    cv::Vec2d accumulatedTranslationCorrection() const { return {accumulatedComp.translation[0], accumulatedComp.translation[1]}; }
    double accumulatedRotationCorrection() const { return accumulatedComp.rotation; }
    double accumulatedScaleCorrection() const { return accumulatedComp.scale; }
    cv::Vec2d getLastTranslation() const { return accumulatedTranslationCorrection(); }
    double getLastRotation() const { return accumulatedRotationCorrection(); }
    double getLastWavelengthScale() const { return accumulatedScaleCorrection(); }
    const std::vector<std::vector<std::int32_t>>& getBeamNeighbours() const { return beamNeighbours; }

    // Marks which triples to use from the number of triples that share each
    // point (usage per view): shared points are resolved when `resolve` is
    // set, else only triples of points used once survive.
    static void resolveAmbiguities(std::vector<triple_correspondence_type>& triples,
                                   const std::array<std::vector<std::int32_t>, 3>& usage, bool hasLaserBeams,
                                   bool resolve);

    // Option values read at their point of use.
    ReconstructorSettings& settings() { return m_settings; }

    // Compensated triangulations of the process, over all reconstructors.
    static int compensatedCallCount();
    // Back to 0, as at load (for a new test).
    static void resetCompensatedCallCount();

private:
    // Whether every used correspondence names a dot of `view`.
    bool observedInView(int view) const;
    cv::Point2f coordinateOf(int view, int i) const;
    void rectifyPair(int a, int b);
    // Sets the projector's coordinates; their undistorted and rectified
    // points and buckets follow when next read (refreshProjectorView), so
    // that a compensation's update overlaps the next frame's cameras.
    void set_coordinatesPro0(std::vector<cv::Point2f> beams);
    void refreshProjectorView();
    // resetPattern without rebuilding the projector's undistorted and
    // rectified points and buckets: for callers that set the projector
    // coordinates again before anything reads those.
    void restoreUncompensatedPattern();
    // Compensation model of the uncompensated beams in use (all or bright),
    // built once per pattern.
    const WavelengthCompensationFit& uncompensatedModel();
    // Sets the view's coordinates, their undistorted points and their
    // rectified points in the pairs (view, b) for each b of pairs.
    void setViewCoordinates(view_type& view, const std::vector<cv::Point2f>& pts, std::span<const int> pairs);
    void buildBuckets(int a, int b, int c, bool sort);
    int bucketIndex(int b, int a, double value) const;
    double tolerance(int a, int b) const { return views[a].uncertainty + views[b].uncertainty; }
    void find_triple_correspondences();
    // Appends the triples of camera-0 dot i0 in camera-1 bucket b1 and
    // projector bucket b2; false when a bucket index is out of range.
    bool find_intersection(int i0, int b1, int b2, std::vector<triple_correspondence_type>& result) const;
    void resolveAmbiguities();
    void update_triple_correspondences_depth();
    void initBeamNeighbors(const cv::Mat& beams);
    bool beamIsBright(int beam) const;
    int searchTrial(const CompInfo& trial);

    // A view's bucket entries with the rectified values the search reads, in
    // the layout of `buckets`, so that the search walks memory in order.
    struct BucketEntry {
        std::int32_t index;
        float across, along;         // in the pair the buckets are built for
        float acrossSort, alongSort; // in the pair the buckets are sorted by
    };
    void packBuckets(int a, int b, int c);

    ReconstructorSettings m_settings;
    std::array<std::vector<BucketEntry>, 3> m_packed;
    std::vector<std::int32_t> m_projectorOrder;

    bool triangulateWithProjector = false;
    std::vector<triple_correspondence_type> triples;
    std::vector<cv::Point3f> points;
    bool nextCompensationPending = false;
    CompInfo accumulatedComp;
    CompInfo nextComp;
    std::vector<std::int32_t> usedCorrespondences;
    std::vector<std::int32_t> beamToPoint;
    std::vector<std::vector<std::int32_t>> beamNeighbours;
    std::vector<std::int32_t> brightPoints;
    cv::Mat laserBeams;
    std::vector<cv::Point2f> brightBeamCoordinates, allBeamCoordinates;
    bool brightOnly = false;
    std::shared_ptr<const WavelengthCompensationFit> m_patternModel;
    bool m_patternModelBright = false;
    double uncertainty = 0.2;
    double projectorUncertaintyFactor = 1.0;
    int autoCompensation = 2;
    double autoCompensationLimit = 0.01;
    std::array<view_type, 3> views;
    // The projector's derived points and buckets lag its coordinates.
    bool m_projectorViewPending = false;
};
