/*
 * Converts between stored rig-to-world poses and the renderers' world-to-rig ones, and saves or
 * loads lists of them as text. Both conversions invert the pose, so a round trip gives back the
 * starting pose up to rounding. Writing normalises each quaternion and reading checks its length
 * before normalising it again.
 */
#include "sim/world/TumTrajectory.h"

#include "DurableFile/DurableFile.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace sim {

StampedPose StampedPose::fromWorldToRig(double time, const Pose& worldToRig)
{
    const Pose rigToWorld = worldToRig.inverse();
    Eigen::Matrix3d R;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            R(r, c) = rigToWorld.R(r, c);
    StampedPose p;
    p.time = time;
    p.position = Eigen::Vector3d(rigToWorld.t[0], rigToWorld.t[1], rigToWorld.t[2]);
    p.orientation = Eigen::Quaterniond(R).normalized();
    return p;
}

Pose StampedPose::worldToRig() const
{
    const Eigen::Matrix3d R = orientation.normalized().toRotationMatrix();
    Pose rigToWorld;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c)
            rigToWorld.R(r, c) = R(r, c);
        rigToWorld.t[r] = position[r];
    }
    return rigToWorld.inverse();
}

void writeTum(const std::string& path, const std::vector<StampedPose>& poses)
{
    std::string text = "# timestamp tx ty tz qx qy qz qw\n";
    char line[256];
    for (const StampedPose& p : poses) {
        const Eigen::Quaterniond q = p.orientation.normalized();
        std::snprintf(line, sizeof line, "%.6f %.9f %.9f %.9f %.9f %.9f %.9f %.9f\n", p.time, p.position.x(),
                      p.position.y(), p.position.z(), q.x(), q.y(), q.z(), q.w());
        text += line;
    }
    std::string error;
    if (!durable::writeText(path, text, &error))
        throw std::runtime_error("cannot write the trajectory " + path + " (" + error + ")");
}

std::vector<StampedPose> readTum(const std::string& path)
{
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read the trajectory " + path);
    std::vector<StampedPose> poses;
    std::string line;
    // Comments and blank lines are counted too, so an error names the line as a text editor
    // numbers it.
    for (int number = 1; std::getline(in, line); ++number) {
        // A carriage return counts as blank, so an empty line with Windows line ends is skipped as
        // well.
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::istringstream fields(line);
        double v[8];
        int n = 0;
        while (n < 8 && fields >> v[n])
            ++n;
        std::string rest;
        const auto where = [&] { return path + ":" + std::to_string(number) + ": "; };
        // Reading one more word has to fail at the end of the line: a ninth field is refused,
        // while trailing blanks pass.
        if (n != 8 || (fields >> rest) || !fields.eof())
            throw std::runtime_error(where() + "expected eight numbers: timestamp tx ty tz qx qy qz qw");
        StampedPose p;
        p.time = v[0];
        p.position = Eigen::Vector3d(v[1], v[2], v[3]);
        // Eigen's constructor takes w first, while the file holds it last, in v[7].
        p.orientation = Eigen::Quaterniond(v[7], v[4], v[5], v[6]);
        const double norm = p.orientation.norm();
        // Leaves room for rounded input: a norm of 1.0005 passes and is normalised below, 1.002 is
        // refused.
        if (std::abs(norm - 1.0) > 1e-3)
            throw std::runtime_error(where() + "the quaternion is not of unit length");
        p.orientation.normalize();
        poses.push_back(p);
    }
    return poses;
}

} // namespace sim
