/*
 * Fills scan point records from double positions, packed normals and colour bytes, and screens
 * directions before they are packed.
 */
#include "src/ScanPoints/ScanPointRecord.h"

#include "src/Base/SharedHelpers.h"

#include <cmath>

namespace Tamv6m2p4i30t0 {

std::uint16_t packedNormal(const cv::Vec3d& n)
{
    const double sum = std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]);
    // NaN fails the first test and infinity the second, so one sum checks all three components.
    if (!(sum > 0.0) || !std::isfinite(sum)) return 0;
    return packNormal16(n[0], n[1], n[2]);
}

ScanPointRecord colouredRecord(const cv::Vec3d& position, std::uint16_t normal, const cv::Vec4b& rgbFlag)
{
    ScanPointRecord r;
    r.x = static_cast<float>(position[0]);
    r.y = static_cast<float>(position[1]);
    r.z = static_cast<float>(position[2]);
    r.normal = normal;
    r.r = rgbFlag[0];
    r.g = rgbFlag[1];
    r.b = rgbFlag[2];
    r.flags = rgbFlag[3];
    return r;
}

} // namespace Tamv6m2p4i30t0
