// The scanner's calibration record: one camera sensor per channel, named
// custom matrices (for example the projector's beam table "laser_beams") and
// the serial number of the device it belongs to. A copyable value.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "VekBase/String.h"
#include "VekCamCal/CameraSensor.h"

class VgCaptureCalibration {
public:
    // Channels of the scanner's calibration.
    static constexpr int kColor = 10;            // colour camera
    static constexpr int kColorUncorrected = 11; // colour camera without its table-based correction
    static constexpr int kIr0 = 20;              // infrared camera 0 (right)
    static constexpr int kIr1 = 21;              // infrared camera 1 (left)
    static constexpr int kProjector = 31;        // laser-dot projector as a virtual camera

    using SensorPtr = std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor>;

    // The sensor of a channel; null when the record has none.
    SensorPtr calibration(int channel) const;
    // Replaces a channel's sensor; null removes the channel.
    void setCameraCalibration(int channel, SensorPtr sensor);
    std::vector<int> channels() const;

    // A named matrix (a shallow copy); empty when missing.
    cv::Mat getCustomMatrix(const Vek_1_1::String& name) const;
    // Stores a deep copy; an empty matrix removes the name.
    void setCustomMatrix(const Vek_1_1::String& name, const cv::Mat& matrix);
    std::vector<Vek_1_1::String> customMatrixNames() const;

    Vek_1_1::String serialNumber() const { return m_serial; }
    void serialNumber(const Vek_1_1::String& serial) { m_serial = serial; }

    // Calibration file (OpenCV file storage, YAML or XML by extension).
    // load and loadFile read the same file format; both leave the record
    // unchanged and return false when the file is missing or malformed.
    bool load(const Vek_1_1::String& path);
    bool loadFile(const Vek_1_1::String& path);
    // Why the last load or loadFile failed ("it is missing", "it is empty",
    // "it is not a whole calibration file", ...); empty after a load that succeeded.
    const std::string& loadError() const { return m_loadError; }
    // Writes the record; `comment` is stored with it (may be empty).
    bool save(const Vek_1_1::String& path, const Vek_1_1::String& comment) const;
    bool saveFile(const Vek_1_1::String& path) const { return save(path, Vek_1_1::String(L"")); }
    // Time stamp of a calibration file in seconds since 1970 (its last write); 0 when missing.
    std::int64_t calibrationTime(const Vek_1_1::String& path) const;

    // Compact binary form for the device memory (zlib-compressed; matrices of
    // doubles are held as float32, columns with few distinct values as a
    // palette). fromBinary rejects corrupt or truncated data and then leaves
    // the record unchanged.
    bool toBinary(std::vector<char>& out) const;
    bool fromBinary(const std::vector<char>& in);

    bool empty() const { return m_sensors.empty() && m_custom.empty(); }

private:
    std::map<int, SensorPtr> m_sensors;
    std::map<std::wstring, cv::Mat> m_custom;
    Vek_1_1::String m_serial{L""};
    std::string m_loadError;
};
