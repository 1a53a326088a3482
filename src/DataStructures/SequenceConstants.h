// Names and waits that the sequence, its scan and its density grid share.
#pragma once

namespace Tamv6m2p4i30t0 {

// The sequence's and the scan's attribute naming the sensor that recorded them.
inline constexpr const wchar_t* kSensorIdKey = L"SensorID";
inline constexpr const wchar_t* kUnknownSensor = L"unknown";

// How long a reader waits for a frame's point data, in seconds.
inline constexpr double kPointDataWait = 5.0;

} // namespace Tamv6m2p4i30t0
