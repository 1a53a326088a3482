// The 18-byte point record that the plug-in writes into host scans, and the
// values every scan writer shares: the packed normal, the reflectance, the
// filler record of an organised grid.
//
// Record: position (x, y, z) as 32-bit floats in the scan's own coordinates
// (metres); the packed unit normal (0 is (0, 0, 1)); colour bytes red, green,
// blue; a flag byte whose bit 0 marks the colour as valid (otherwise red and
// green hold a 16-bit reflectance).
#pragma once

#include "TamLib/ScanPoints.h"

#include <opencv2/core.hpp>

#include <cstdint>

namespace Tamv6m2p4i30t0 {

using ScanPointRecord = ScanPoint;

// The packed code of a normal; 0 (the code of (0, 0, 1)) for a direction
// without length or with a non-finite component.
std::uint16_t packedNormal(const cv::Vec3d& normal);

// (max + min of the colour bytes) * 8 for a colour, else the stored 16-bit value.
inline int scanPointIntensity(const ScanPointRecord& record) { return record.reflectance(); }

// A point of an organised grid that holds no measurement: the origin, the
// normal code 0, colour (0, 0, 255), colour valid.
inline ScanPointRecord fillerRecord()
{
    ScanPointRecord r;
    r.b = 255;
    r.flags = ScanPointRecord::kColorValid;
    return r;
}

// A measured point with a colour given in record order (red, green, blue,
// flag byte; ColorData::colorVal gives it so).
ScanPointRecord colouredRecord(const cv::Vec3d& position, std::uint16_t normal, const cv::Vec4b& rgbFlag);

} // namespace Tamv6m2p4i30t0
