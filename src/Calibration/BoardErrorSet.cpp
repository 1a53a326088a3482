/*
 * Joins two results of the fit, the projected board points and the projection errors, by marker
 * id. The output lists stay parallel and follow the order of the errors.
 */
#include "src/Calibration/BoardErrorSet.h"

#include <map>
#include <utility>

using Fit = Tamv6m2p4i30t0::CameraCalibrationFit;

BoardErrorSet boardErrorSet(const Fit& fit, const Fit::System& system, const Fit::Cams& cams,
                            const Fit::Boards& boards, int frame, int camera, int board, bool undistort)
{
    BoardErrorSet set;
    std::pair<std::vector<int>, std::vector<cv::Point3d>> markers;
    std::vector<cv::Point3d> local;
    const std::vector<cv::Point2d> P =
        fit.projectBoardPts(system, frame, cams, camera, board, boards, nullptr, &markers, &local);
    std::vector<int> ids;
    const std::vector<cv::Point2d> E = fit.getProjectionErrors(system, frame, cams, camera, board, boards, &ids);
    std::map<int, std::size_t> index;
    // Maps a marker id to its place in the projection. With ids 4, 7, 9, an error for marker 7
    // takes point 1.
    for (std::size_t i = 0; i < markers.first.size() && i < P.size() && i < local.size(); ++i)
        index[markers.first[i]] = i;
    for (std::size_t k = 0; k < E.size() && k < ids.size(); ++k) {
        const auto it = index.find(ids[k]);
        if (it == index.end())
            continue;
        set.ids.push_back(ids[k]);
        set.projected.push_back(P[it->second]);
        set.cameraLocal.push_back(local[it->second]);
        set.errors.push_back(E[k]);
    }
    const auto sensor = cams->getCalibration(camera);
    // The undistorted list stays empty unless it was requested, the camera has a calibration and
    // at least one marker matched.
    if (undistort && sensor && !set.projected.empty())
        sensor->undistortPoints(set.projected, set.undistorted, set.cameraLocal);
    return set;
}
