// The stereo calibration of two calibration objects that saw the same board
// poses: the marker pairs both cameras saw, a first stereo calibration, the
// reprojection filter at twice its RMS and a second calibration.
#include "src/Calibration/Calibration.h"

#include "src/Base/PluginOption.h"
#include "src/Base/VgLogging.h"

#include <opencv2/calib3d.hpp>

#include <stdexcept>
#include <string>

namespace Tam = Tamv6m2p4i30t0;

namespace {

// Applied twice: to the collected pairs of each entry and again before the pose solver, so a short
// list never reaches OpenCV.
constexpr std::size_t kMinPosePoints = 4; // what OpenCV's stereo calibration needs of a pose

// The point lists of the collected poses, index-aligned.
struct PoseLists {
    std::vector<std::vector<cv::Point3f>> object;
    std::vector<std::vector<cv::Point2f>> thisImage, otherImage;
    std::vector<int> view; // the pose's view in this camera

    // The three point lists must have equal length: point j of the object is seen at a[j] and
    // b[j]. The filter in stereoCalibrate walks all three with one index.
    void add(std::vector<cv::Point3f> o, std::vector<cv::Point2f> a, std::vector<cv::Point2f> b, int v)
    {
        object.push_back(std::move(o));
        thisImage.push_back(std::move(a));
        otherImage.push_back(std::move(b));
        view.push_back(v);
    }
    std::size_t size() const { return object.size(); }
};

// The board pose of one view in a camera from its image points, starting at
// the guess: the image points are taken back through the model's table
// correction, then OpenCV's pose solver runs on the model's pinhole and
// distortion. False when it fails.
bool solveBoardPose(const Tam::CameraSensor& camera, const std::vector<cv::Point3f>& object,
                    const std::vector<cv::Point2f>& image, cv::Mat& rvec, cv::Mat& tvec)
{
    // Starts as a copy, so a camera that is not a SingleCameraCalibration_01 goes to the solver
    // with its points unchanged.
    std::vector<cv::Point2f> plain = image;
    if (const auto* tabled = dynamic_cast<const Tam::SingleCameraCalibration_01*>(&camera))
        tabled->table().undistortPoints(image, plain);
    cv::Mat K, D;
    camera.getBestFitCVModel(K, D);
    if (object.size() < kMinPosePoints)
        return false;
    // The true makes rvec and tvec the starting guess; both are refined in place, so the caller
    // must pass filled 3-element vectors.
    return cv::solvePnP(object, plain, K, D, rvec, tvec, true, cv::SOLVEPNP_ITERATIVE);
}

} // namespace

// Returns the RMS of the last calibration that ran, or -1.0 when no pose is usable or a camera has
// no model; R and T are then left as they came. thisIndex and otherIndex choose which component of
// an entry names each camera's view: with 0 and 1, the entry (4, 7, -1) pairs view 4 here with
// view 7 of the other. An entry naming a view past the end throws std::out_of_range.
double Calibration::stereoCalibrate(Calibration& other, std::vector<Vek_1_1::Vec3d<int>>& correspondences,
                                    int thisIndex, int otherIndex, cv::Mat& R, cv::Mat& T, int updateIntrinsics)
{
    const auto component = [](const Vek_1_1::Vec3d<int>& e, int index) {
        return index == 0 ? e.x : index == 1 ? e.y : e.z;
    };
    // Tests the upper end only, because negative views are skipped before the call. With 5 views,
    // 4 passes and 5 throws.
    const auto checkView = [](const Calibration& c, int view, std::size_t entry) {
        if (view >= c.getNumDonePerspectives())
            throw std::out_of_range("stereo calibration: entry " + std::to_string(entry) + " names view " +
                                    std::to_string(view) + " of a calibration with " +
                                    std::to_string(c.getNumDonePerspectives()) + " views");
    };

    PoseLists poses;
    int totalPairs = 0;
    for (std::size_t i = 0; i < correspondences.size(); ++i) {
        const int a = component(correspondences[i], thisIndex);
        const int b = component(correspondences[i], otherIndex);
        // A negative number means that one of the two cameras has no view for this entry.
        if (a < 0 || b < 0)
            continue;
        checkView(*this, a, i);
        checkView(other, b, i);
        std::vector<cv::Point3f> object;
        std::vector<cv::Point2f> thisImage, otherImage;
        bool skipped = false;
        for (int markerClass : {0, 1}) {
            std::vector<cv::Point3f> positions;
            getMarkerClassPts(markerClass, positions);
            std::vector<MarkerObservation> mine, theirs;
            getMarkerClassObservationsByFrame(a, markerClass, mine);
            other.getMarkerClassObservationsByFrame(b, markerClass, theirs);
            // Class 1 must be complete in both cameras, or the whole entry is dropped, including
            // the class 0 pairs already collected. When the class is empty on both sides, all
            // sizes are 0 and the entry stays.
            if (markerClass == 1 && (mine.size() != positions.size() || theirs.size() != positions.size())) {
                KYR_LOG(1000, L" unexpected difference in size of additionals");
                skipped = true;
                break;
            }
            // Both objects must describe the same board; pairs run over what both have.
            for (std::size_t j = 0; j < mine.size() && j < theirs.size() && j < positions.size(); ++j)
                if (!(mine[j].weight < 0.f) && !(theirs[j].weight < 0.f)) {
                    thisImage.push_back(mine[j].point);
                    otherImage.push_back(theirs[j].point);
                    object.push_back(positions[j]);
                }
        }
        // The break above leaves only the loop over the classes; this leaves the entry.
        if (skipped)
            continue;
        totalPairs += static_cast<int>(object.size());
        if (object.size() < kMinPosePoints) {
            KYR_LOG(5, L" pose of entry %d left out: %d marker pairs", static_cast<int>(i),
                    static_cast<int>(object.size()));
            continue;
        }
        // Keeps this camera's view number, since the filter takes its starting pose from this
        // object's m_rvecs and m_tvecs.
        poses.add(std::move(object), std::move(thisImage), std::move(otherImage), a);
    }
    KYR_LOG(1000, L" using %d marker for stereo calibration", totalPairs);
    if (poses.size() == 0) {
        KYR_LOG(1, L" stereo calibration: no pose that both cameras saw; nothing calibrated");
        return -1.0;
    }

    const CameraModel thisCamera = getSingleCameraCalibration();
    const CameraModel otherCamera = other.getSingleCameraCalibration();
    if (!thisCamera || !otherCamera) {
        KYR_LOG(1, L" stereo calibration: a camera has no model; nothing calibrated");
        return -1.0;
    }
    // Only bit 0 of updateIntrinsics counts: 1 or 3 lets the intrinsics move from their present
    // values, 0 or 2 keeps them fixed.
    const int flags = cv::CALIB_USE_INTRINSIC_GUESS | cv::CALIB_FIX_ASPECT_RATIO |
                      ((updateIntrinsics & 1) ? 0 : cv::CALIB_FIX_INTRINSIC);
    // Stops after 100 iterations, or earlier once the change falls below DBL_EPSILON.
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, DBL_EPSILON);
    cv::Mat E, F;
    const double rms1 = thisCamera->stereoCalibrate(poses.object, poses.thisImage, poses.otherImage, otherCamera,
                                                    m_imageSize, R, T, E, F, criteria, flags);
    KYR_LOG(1000, L"StereoCalibrate 1 RMS: %f", rms1);
    if (!pluginOption<bool>(L"StereocalibrateFilterByRMS"))
        return rms1;

    // A first RMS of 0.3 gives a limit of 0.6 for the pairs of the second run.
    const double threshold = 2.0 * rms1;
    // Must come before the filter: the points tested below are in this camera's coordinates for
    // both cameras, so the other one needs R and T to place them.
    otherCamera->setExtrinsicParameters(R, T);
    PoseLists filtered;
    for (std::size_t k = 0; k < poses.size(); ++k) {
        // The guess is the pose of the view this pose came from.
        const std::size_t view = static_cast<std::size_t>(poses.view[k]);
        // Cloned because the solver writes its result into the guess, and a plain cv::Mat copy
        // would share the stored pose's data. A view without a stored pose starts from zeros.
        cv::Mat rvec = view < m_rvecs.size() && !m_rvecs[view].empty() ? m_rvecs[view].clone() : cv::Mat::zeros(3, 1, CV_64F);
        cv::Mat tvec = view < m_tvecs.size() && !m_tvecs[view].empty() ? m_tvecs[view].clone() : cv::Mat::zeros(3, 1, CV_64F);
        if (!solveBoardPose(*thisCamera, poses.object[k], poses.thisImage[k], rvec, tvec))
            continue;
        const cv::Matx33d Rk = [&] {
            cv::Mat m;
            cv::Rodrigues(rvec, m);
            m.convertTo(m, CV_64F);
            return cv::Matx33d(m);
        }();
        // The raw double pointer below needs 64-bit elements, whatever depth the solver left.
        cv::Mat t64;
        tvec.convertTo(t64, CV_64F);
        const cv::Vec3d tk(t64.ptr<double>()[0], t64.ptr<double>()[1], t64.ptr<double>()[2]);
        std::vector<cv::Point3f> inCamera;
        for (const cv::Point3f& P : poses.object[k]) {
            const cv::Vec3d q = Rk * cv::Vec3d(P.x, P.y, P.z) + tk;
            inCamera.emplace_back(static_cast<float>(q[0]), static_cast<float>(q[1]), static_cast<float>(q[2]));
        }
        // True is read as a point to keep, despite the function's name.
        const std::vector<bool> passThis = getOutliersPairWise(inCamera, thisCamera, poses.thisImage[k], threshold);
        const std::vector<bool> passOther = getOutliersPairWise(inCamera, otherCamera, poses.otherImage[k], threshold);
        std::vector<cv::Point3f> object;
        std::vector<cv::Point2f> thisImage, otherImage;
        // A pair stays only if it passes in both cameras, and is copied to all three lists
        // together to keep them aligned.
        for (std::size_t j = 0; j < passThis.size(); ++j)
            if (passThis[j] && passOther[j]) {
                object.push_back(poses.object[k][j]);
                thisImage.push_back(poses.thisImage[k][j]);
                otherImage.push_back(poses.otherImage[k][j]);
            }
        const int before = static_cast<int>(poses.object[k].size());
        const int after = static_cast<int>(object.size());
        const int pose = static_cast<int>(k);
        // At least 11 pairs must remain: 10 drop the pose, 11 keep it.
        if (after <= 10)
            KYR_LOG(1000, L"Pose %d has not enough points after filtering 2sigma (before %d, after %d).", pose, before,
                    after);
        else
            filtered.add(std::move(object), std::move(thisImage), std::move(otherImage), poses.view[k]);
        // Only logs; the pose is not removed here. 11 of 20 pairs give 0.55, which is reported,
        // yet the pose stays. The divisor is at least kMinPosePoints, so never zero.
        if (static_cast<double>(after) / static_cast<double>(before) < 0.6)
            KYR_LOG(1000, L"Pose %d has more than 40 percent filtered after 2 sigma filtering. Before: %d, after %d",
                    pose, before, after);
    }
    // R and T still hold the first result here, which matches the returned RMS.
    if (filtered.size() == 0) {
        KYR_LOG(5, L" stereo calibration: no pose left after filtering; the first calibration stands");
        return rms1;
    }
    // Overwrites R and T. Its RMS covers only the filtered pairs, so it is not measured over the
    // same points as the first.
    const double rms2 = thisCamera->stereoCalibrate(filtered.object, filtered.thisImage, filtered.otherImage,
                                                    otherCamera, m_imageSize, R, T, E, F, criteria, flags);
    KYR_LOG(1000, L"StereoCalibrate 2 RMS: %f", rms2);
    return rms2;
}
