// The scanner's recording file as the device uses it when opening, replaying
// and resetting: open and close, the identity and frame count from the
// header, and the start pair (temperature, wavelength scale).
#pragma once

#include <string>
#include <utility>

class VgOrvandinePersistency {
public:
    using StartPair = std::pair<float, float>;

    // Reading recordings is not available yet: always false, with a log line.
    bool open(const std::string& path);
    bool isOpen() const { return m_open; }
    void close(bool wasOpen);

    unsigned int frameCount() const { return m_frameCount; }
    const std::string& deviceType() const { return m_deviceType; }
    const std::string& serialNumber() const { return m_serialNumber; }

    StartPair getStartTemperatureAndWavelengthScale() const { return m_startPair; }
    void setStartTemperatureAndWavelengthScale(StartPair pair) { m_startPair = pair; }

private:
    bool m_open = false;
    unsigned int m_frameCount = 0;
    std::string m_deviceType;
    std::string m_serialNumber;
    StartPair m_startPair{0.0f, 0.0f};
};
