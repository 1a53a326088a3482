/*
 * Holds the state a calibration fit works on: rigid poses, single marker observations, marker
 * boards with their poses, a set of pinhole cameras keyed by channel, and one pose per frame.
 * Poses and cameras live in maps keyed by id, and an absent entry reads back as an identity pose,
 * an empty board or a null pointer, not as an error. Setters silently ignore unknown boards, while
 * a frame out of range is reported by false. The reference board defines the board coordinates, so
 * its pose is pinned to the identity and the other board poses are relative to it.
 */
#include "VekCamCal/CalibrationFitModels.h"

#include <cmath>
#include <limits>

#include <opencv2/calib3d.hpp>

namespace Tamv6m2p4i30t0 {

Trafo Trafo::fromRvec(const cv::Vec3d& rvec, const cv::Vec3d& t)
{
    cv::Matx33d R;
    cv::Rodrigues(rvec, R);
    return {R, t};
}

// The angle comes back in 0 to pi, so a longer input vector is not reproduced: (0, 0, 4) returns
// as about (0, 0, -2.283), the same rotation.
cv::Vec3d Trafo::rvec() const
{
    cv::Vec3d r;
    cv::Rodrigues(m_R, r);
    return r;
}

// The raw centre and the correction are kept apart, so the correction is not yet applied to the
// stored centre.
Observation::Observation(int frame, int camera, const CircularMarker& marker, int board, int markerId)
    : m_frame(frame), m_camera(camera), m_board(board), m_marker(markerId), m_code(marker.id),
      m_ellipse(marker.ellipse), m_centre(marker.ellipse.center.x, marker.ellipse.center.y),
      m_correction(marker.correction.x, marker.correction.y)
{
}

BoardsPositioner::BoardsPositioner(std::map<int, Board> boards, std::set<int> fixed)
    : m_boards(std::move(boards)), m_fixed(std::move(fixed))
{
}

std::set<int> BoardsPositioner::getBoardIDs() const
{
    std::set<int> ids;
    for (const auto& [id, board] : m_boards)
        ids.insert(id);
    return ids;
}

BoardsPositioner::Board BoardsPositioner::getBoard(int id) const
{
    const auto it = m_boards.find(id);
    return it == m_boards.end() ? Board() : it->second;
}

// The pointer refers into this object's own board map; null means an unknown board or marker.
const cv::Point3d* BoardsPositioner::marker(int board, int marker) const
{
    const auto b = m_boards.find(board);
    if (b == m_boards.end())
        return nullptr;
    const auto m = b->second.find(marker);
    return m == b->second.end() ? nullptr : &m->second;
}

cv::Point3d BoardsPositioner::getMarkerPosition(int board, int id) const
{
    const cv::Point3d* p = marker(board, id);
    // NaN marks a position that cannot be given, since an identity pose would yield a plausible
    // but false point.
    if (!p || !hasPosition(board)) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return {nan, nan, nan};
    }
    const cv::Vec3d w = m_poses.at(board).apply(cv::Vec3d(p->x, p->y, p->z));
    return {w[0], w[1], w[2]};
}

Trafo BoardsPositioner::getBoardPosition(int board) const
{
    const auto it = m_poses.find(board);
    return it == m_poses.end() ? Trafo() : it->second;
}

void BoardsPositioner::setBoardPosition(int board, const Trafo& pose)
{
    // The reference board is skipped so that its pose stays the identity.
    if (m_boards.count(board) && board != m_ref)
        m_poses[board] = pose;
}

void BoardsPositioner::clearPositions()
{
    for (auto it = m_poses.begin(); it != m_poses.end();)
        it = isFixed(it->first) ? std::next(it) : m_poses.erase(it);
}

void BoardsPositioner::setRefID(int id)
{
    if (!m_boards.count(id))
        return;
    m_ref = id;
    // Poses already stored for other boards are not converted to the new reference.
    m_poses[id] = Trafo();
}

RelativFixBoardsWithOverlapPositioner::RelativFixBoardsWithOverlapPositioner(std::map<int, Board> boards,
                                                                             std::set<int> fixed)
    : BoardsPositioner(std::move(boards), std::move(fixed))
{
}

std::map<int, std::shared_ptr<CameraSensor>> CamsModifier::getAllCalibs() const
{
    std::map<int, std::shared_ptr<CameraSensor>> all;
    // The map is a copy but the cameras are shared, so changing one's extrinsics changes it here
    // too.
    for (const auto& [channel, camera] : m_cams)
        all[channel] = camera;
    return all;
}

std::shared_ptr<CameraSensor> CamsModifier::getCalibration(int channel) const
{
    const auto it = m_cams.find(channel);
    return it == m_cams.end() ? nullptr : it->second;
}

void CamsModifier::setCamera(int channel, Camera camera)
{
    if (camera)
        m_cams[channel] = std::move(camera);
    else
        m_cams.erase(channel);
}

namespace {

// The sensor's nearest pinhole model with its extrinsics.
CamsModifier::Camera pinholeOf(const CameraSensor& sensor)
{
    cv::Mat K, D, R, t;
    sensor.getBestFitCVModel(K, D);
    sensor.getExtrinsicParameters(R, t);
    return std::make_shared<CameraSensorSimpleCV>(K, D, R, t, sensor.imageSize());
}

} // namespace

RelativeFixCams::RelativeFixCams(const std::map<int, std::shared_ptr<const CameraSensor>>& cameras, int refChannel)
    : CamsModifier(refChannel)
{
    const auto ref = cameras.find(refChannel);
    const bool haveRef = ref != cameras.end() && ref->second;
    const Trafo refPose = haveRef ? Trafo(ref->second->rotation(), ref->second->translation()) : Trafo();
    for (const auto& [channel, sensor] : cameras) {
        if (!sensor)
            continue;
        Camera camera = pinholeOf(*sensor);
        if (haveRef) {
            // Camera from the reference camera: (camera from device) (device from reference).
            const Trafo rel = Trafo(sensor->rotation(), sensor->translation()) * refPose.inverse();
            camera->setExtrinsicParameters(cv::Mat(rel.R()), cv::Mat(rel.t()));
        }
        m_cams[channel] = std::move(camera);
    }
}

RelativeFixCams::RelativeFixCams(const std::set<int>& channels, const std::shared_ptr<const CameraSensor>& camera,
                                 int refChannel)
    : CamsModifier(refChannel)
{
    if (!camera)
        return;
    for (int channel : channels) {
        // Each channel gets its own model, so poses can later differ.
        Camera c = pinholeOf(*camera);
        c->setExtrinsicParameters(cv::Mat(cv::Matx33d::eye()), cv::Mat(cv::Vec3d(0, 0, 0)));
        m_cams[channel] = std::move(c);
    }
}

Trafo CamSystemPositioner::getFrame(int frame) const
{
    const auto it = m_poses.find(frame);
    return it == m_poses.end() ? Trafo() : it->second;
}

bool CamSystemPositioner::setFrame(int frame, const Trafo& pose)
{
    // With a count of 5, frames 0 to 4 are accepted.
    if (frame < 0 || static_cast<std::uint64_t>(frame) >= m_count)
        return false;
    m_poses[frame] = pose;
    return true;
}

} // namespace Tamv6m2p4i30t0
