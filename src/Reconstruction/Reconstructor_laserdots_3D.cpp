// Set-up of the reconstructor: sensors, pair rectification, beam pattern.
#include "src/Reconstruction/Reconstructor_laserdots_3D.h"

#include <cfloat>

#include <opencv2/calib3d.hpp>
#include <opencv2/flann.hpp>

#include "KyrDevice/VgCaptureCalibration.h"
#include "src/Base/VgLogging.h"

// Options held in members here are fixed for the object's lifetime as far as the settings go; the
// views receive their starting tolerances, the projector's scaled by its own factor.
Reconstructor_laserdots_3D::Reconstructor_laserdots_3D(const ReconstructorSettings& settings)
    : m_settings(settings),
      uncertainty(settings.uncertainty),
      projectorUncertaintyFactor(settings.projectorUncertaintyFactor),
      autoCompensation(settings.projectorAutoCompensation),
      autoCompensationLimit(settings.projectorAutoCompensationLimit)
{
    for (int v = 0; v < 3; ++v)
        views[v].index = v;
    triangulateWithProjector = settings.triangulateWithProjector;
    views[0].uncertainty = uncertainty;
    views[1].uncertainty = uncertainty;
    views[2].uncertainty = uncertainty * projectorUncertaintyFactor;
    triples.reserve(20000);
}

// All three sensors are fetched before any is stored, so a calibration lacking one of them leaves
// the present sensors and rectification as they were.
void Reconstructor_laserdots_3D::setCalibrationAndPrepare(const VgCaptureCalibration& calibration)
{
    SensorPtr c0 = calibration.calibration(VgCaptureCalibration::kIr0);
    SensorPtr c1 = calibration.calibration(VgCaptureCalibration::kIr1);
    SensorPtr pr = calibration.calibration(VgCaptureCalibration::kProjector);
    if (!c0 || !c1 || !pr) {
        KYR_LOG(1000, L" Cannot access required channel");
        return;
    }
    set_calibrations(c0, c1, pr);
    preparation();
}

void Reconstructor_laserdots_3D::set_calibrations(SensorPtr camera0, SensorPtr camera1, SensorPtr projector)
{
    views[0].sensor = std::move(camera0);
    views[1].sensor = std::move(camera1);
    views[2].sensor = std::move(projector);
}

// Needs both cameras, otherwise returns false. The projector pairs are optional: without
// hasLaserBeams or a projector sensor they are skipped and the result is still true. Has to run
// again after the sensors change, as the rectification is computed from them.
bool Reconstructor_laserdots_3D::preparation()
{
    if (!views[0].sensor || !views[1].sensor)
        return false;
    rectifyPair(0, 1);
    if (hasLaserBeams && views[2].sensor) {
        rectifyPair(0, 2);
        rectifyPair(1, 2);
    }
    return true;
}

void Reconstructor_laserdots_3D::rectifyPair(int a, int b)
{
    view_type& A = views[a];
    view_type& B = views[b];
    cv::Mat Ra, ta, Rb, tb;
    A.sensor->getExtrinsicParameters(Ra, ta);
    B.sensor->getExtrinsicParameters(Rb, tb);
    // Relative pose from a to b: with xa = Ra * X + ta and xb = Rb * X + tb, eliminating X gives
    // xb = R * xa + T.
    const cv::Mat R = Rb * Ra.inv();
    const cv::Mat T = tb - R * ta;
    cv::Mat Ka, Da, Kb, Db;
    A.sensor->getBestFitCVModel(Ka, Da);
    B.sensor->getBestFitCVModel(Kb, Db);
    cv::Mat R1, R2, P1, P2, Q;
    // The zero-disparity flag gives both rectified views the same principal point, and -1 selects
    // OpenCV's default scaling.
    cv::stereoRectify(Ka, Da, Kb, Db, cv::Size(1280, 1024), R, T, R1, R2, P1, P2, Q, cv::CALIB_ZERO_DISPARITY, -1);
    // stereoRectify puts the baseline term into P2(1, 3) for a vertical pair and leaves it zero
    // for a horizontal one. The cast drops fractions, so values between -1 and 1 count as zero.
    const int horizontal = static_cast<int>(P2.at<double>(1, 3)) == 0 ? 1 : 0;
    A.horizontal[b] = horizontal;
    B.horizontal[a] = horizontal;
    // Results are stored under the partner's index: rectifyPair(0, 2) fills entry 2 of view 0 and
    // entry 0 of view 2. Both rectQ entries share one matrix, since assigning a cv::Mat does not
    // copy its data.
    A.rectR[b] = R1;
    A.rectP[b] = P1;
    A.rectQ[b] = Q;
    B.rectR[a] = R2;
    B.rectP[a] = P2;
    B.rectQ[a] = Q;
}

bool Reconstructor_laserdots_3D::set_LaserBeamsFromCalib(const cv::Mat& beams)
{
    // Columns 0 to 2 are read (bright flag, x, y); the projector calibration's
    // tables carry a fourth (the design point's third coordinate).
    if (beams.cols < 3 || beams.rows >= kMaxBeams || beams.channels() != 1) {
        KYR_LOG(1, L" laser beam matrix refused: rows %d cols %d (expected N x 3 or more, N < %d)", beams.rows, beams.cols,
                kMaxBeams);
        return false;
    }
    beams.convertTo(laserBeams, CV_64F);
    allBeamCoordinates.clear();
    brightBeamCoordinates.clear();
    // The cached model was built from the old coordinates; uncompensatedModel builds a new one on
    // demand.
    m_patternModel.reset();
    KYR_LOG(1000, L" run Orvandine with %d dots pattern", laserBeams.rows);
    for (int r = 0; r < laserBeams.rows; ++r) {
        const cv::Point2f p(static_cast<float>(laserBeams.at<double>(r, 1)),
                            static_cast<float>(laserBeams.at<double>(r, 2)));
        allBeamCoordinates.push_back(p);
        if (laserBeams.at<double>(r, 0) > 0.5)
            brightBeamCoordinates.push_back(p);
    }
    // Loading a table does not reset the accumulated compensation; it is passed on for the new
    // coordinates.
    updateProjectorPtsToPatternCompensationState(accumulatedComp);
    // Takes the converted member, not the argument, because the at<double> reads there need
    // CV_64F.
    initBeamNeighbors(laserBeams);
    return true;
}

// Builds the neighbour list of each table row in two passes, over all beams and then over the
// bright ones alone. A bright beam can thus get up to 16 entries, some of them twice, while other
// beams get up to 8.
void Reconstructor_laserdots_3D::initBeamNeighbors(const cv::Mat& beams)
{
    KYR_LOG(1000, L" beam matrix rows %d cols %d", beams.rows, beams.cols);
    beamNeighbours.assign(beams.rows, {});
    if (beams.rows == 0)
        return;
    // Appends the 8 nearest others of every point (results 1..8 of 10).
    auto appendNeighbours = [this](const std::vector<cv::Point2f>& pts, const std::vector<int>& rowOf) {
        // Wraps the points without copying, relying on Point2f being two adjacent floats, so pts
        // has to outlive the index.
        cv::Mat data(static_cast<int>(pts.size()), 2, CV_32F, const_cast<cv::Point2f*>(pts.data()));
        cv::flann::Index index(data, cv::flann::KDTreeIndexParams(1), cvflann::FLANN_DIST_EUCLIDEAN);
        const int k = std::min(10, data.rows);
        cv::Mat indices, dists;
        // The points query their own set, so the first result is taken as the point itself and
        // skipped below. With 5 points k is 5 and each gets 4 neighbours. Unlimited checks (-1)
        // make the tree search exact.
        index.knnSearch(data, indices, dists, k, cv::flann::SearchParams(-1, 0.f, true));
        for (int i = 0; i < data.rows; ++i) {
            std::vector<std::int32_t>& list = beamNeighbours[rowOf[i]];
            for (int j = 1; j < std::min(k, 9); ++j) {
                const int n = indices.at<int>(i, j);
                // Search results are positions in pts; rowOf turns them into table rows, which
                // differ for the bright subset.
                if (n >= 0 && n < data.rows)
                    list.push_back(rowOf[n]);
            }
        }
    };
    std::vector<cv::Point2f> all, bright;
    std::vector<int> allRows, brightRows;
    for (int r = 0; r < beams.rows; ++r) {
        const cv::Point2f p(static_cast<float>(beams.at<double>(r, 1)), static_cast<float>(beams.at<double>(r, 2)));
        all.push_back(p);
        allRows.push_back(r);
        if (beams.at<double>(r, 0) > 0.5) {
            bright.push_back(p);
            brightRows.push_back(r);
        }
    }
    appendNeighbours(all, allRows);
    if (!bright.empty())
        appendNeighbours(bright, brightRows);
}

// Takes a table row, not a position in the bright list; an index outside the table counts as not
// bright.
bool Reconstructor_laserdots_3D::beamIsBright(int beam) const
{
    return beam >= 0 && beam < laserBeams.rows && laserBeams.at<double>(beam, 0) > 0.5;
}

void Reconstructor_laserdots_3D::resetPattern()
{
    restoreUncompensatedPattern();
    set_coordinatesPro0(views[2].coordinates);
}

// Puts back the plain pattern for the current mode, together with that mode's tolerances, and
// clears the accumulated compensation. Values given to setUncertainties are lost here.
void Reconstructor_laserdots_3D::restoreUncompensatedPattern()
{
    if (brightOnly) {
        views[0].uncertainty = 1.0;
        views[1].uncertainty = 1.0;
        views[2].uncertainty = 2.0;
    } else {
        views[0].uncertainty = uncertainty;
        views[1].uncertainty = uncertainty;
        views[2].uncertainty = uncertainty * projectorUncertaintyFactor;
    }
    // In bright-only mode the index of a projector coordinate is its place among the bright beams,
    // not its table row.
    views[2].coordinates = brightOnly ? brightBeamCoordinates : allBeamCoordinates;
    accumulatedComp = CompInfo::identity();
}

// Builds the model on first use and again when the bright-only mode has changed since. The
// returned reference ends with the cached model, so it should not be held across a mode change or
// a new beam table.
const WavelengthCompensationFit& Reconstructor_laserdots_3D::uncompensatedModel()
{
    if (!m_patternModel || m_patternModelBright != brightOnly) {
        m_patternModel = std::make_shared<const WavelengthCompensationFit>(brightOnly ? brightBeamCoordinates
                                                                                      : allBeamCoordinates);
        m_patternModelBright = brightOnly;
    }
    return *m_patternModel;
}

void Reconstructor_laserdots_3D::useBrightOnly(bool on)
{
    // Saved first because resetPattern sets accumulatedComp to identity; the saved state is then
    // applied to the newly chosen coordinates.
    const CompInfo kept = accumulatedComp;
    brightOnly = on;
    resetPattern();
    updateProjectorPtsToPatternCompensationState(kept);
}

// Lasts until the pattern is next restored, for example by useBrightOnly.
void Reconstructor_laserdots_3D::setUncertainties(double u0, double u1, double u2)
{
    views[0].uncertainty = u0;
    views[1].uncertainty = u1;
    views[2].uncertainty = u2;
}

// An index outside the list yields FLT_MAX in both components, which callers can test for. The
// view number is not checked and must be 0 to 2.
cv::Point2f Reconstructor_laserdots_3D::coordinateOf(int view, int i) const
{
    const auto& c = views[view].coordinates;
    if (i < 0 || i >= static_cast<int>(c.size()))
        return {FLT_MAX, FLT_MAX};
    return c[i];
}
