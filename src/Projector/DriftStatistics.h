// The drift of the test scene's two spheres and its plane while the
// double-mode loop runs: a ten-frame moving average of the sphere centres
// and of the plane against a reference from the first ten frames, as two log
// lines per frame from the tenth on. Only frames with exactly two spheres
// take part.
//
// Units: metres in the device frame, seconds. Threads: the loop's thread.
#pragma once

#include <Eigen/Core>
#include <opencv2/core.hpp>

#include <array>
#include <optional>
#include <vector>

namespace Kyr::Projector {

class DriftStatistics {
public:
    // The values of one frame's two lines.
    struct Line {
        double scale, sph0, sph1, plSph0, plSph1, plDistSmooth, plDist, plDistAbs;
        double sph0dx, sph0dz, sph1dx, sph1dz; // reference minus average
    };

    void clear() { *this = DriftStatistics(); }
    // One frame; the values once the reference is formed (the tenth frame on).
    std::optional<Line> add(const std::vector<cv::Vec4f>& spheres, const Eigen::Vector3d& planePoint,
                            const Eigen::Vector3d& planeNormal);
    // add() and the two log lines of the frame.
    void addAndLog(const std::vector<cv::Vec4f>& spheres, const Eigen::Vector3d& planePoint,
                   const Eigen::Vector3d& planeNormal, double time, const char* function);

private:
    static constexpr int kFrames = 10;
    std::array<cv::Vec4f, kFrames> m_sphere0{}, m_sphere1{};
    std::array<Eigen::Vector3d, kFrames> m_point{}, m_normal{};
    int m_index = 0;
    double m_count = 0.0;
    cv::Vec4f m_sum0{0, 0, 0, 0}, m_sum1{0, 0, 0, 0};
    Eigen::Vector3d m_sumPoint = Eigen::Vector3d::Zero(), m_sumNormal = Eigen::Vector3d::Zero();
    Eigen::Vector3d m_refA = Eigen::Vector3d::Zero(), m_refB = Eigen::Vector3d::Zero();
    Eigen::Vector3d m_refPoint = Eigen::Vector3d::Zero(), m_refNormal = Eigen::Vector3d::Zero();
    double m_refDistance = 0.0, m_refPlane = 0.0;
};

} // namespace Kyr::Projector
