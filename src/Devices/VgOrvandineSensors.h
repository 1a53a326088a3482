// The small I2C devices of the scanner besides its cameras: potentiometers
// for laser power, laser limits and flash LED power, two temperature
// sensors, the laser-current ADC and the motion sensor.
#pragma once

#include "src/Devices/Potentiometer.h"
#include "src/Devices/VgIoResult.h"
#include "src/Devices/VgOrvandineIMU.h"
#include "src/Devices/VgUeye.h"

#include "VekBase/SmartPtr.h"

#include <cstdint>

class VgOrvandineTemperatureSensor {
public:
    VgOrvandineTemperatureSensor(unsigned long camera, int address);
    // Degrees Celsius; the largest float and 0x980B when the reading fails.
    [[nodiscard]] VgIo::IOResult getCurrentTemperature(float& celsius) const;
    // The reading of a sensor's two bytes (12-bit two's complement, 1/16 degree).
    static float toCelsius(std::uint8_t high, std::uint8_t low);

private:
    std::uint32_t m_camera;
    std::uint32_t m_address;
};

class VgOrvandineLaserPowerSensor {
public:
    static constexpr std::uint32_t kNoLaserCamera = 100000;

    VgOrvandineLaserPowerSensor(unsigned long camera, int address);
    VgOrvandineLaserPowerSensor(unsigned long camera, unsigned long laserCamera, int address);
    void init(unsigned long camera, unsigned long laserCamera, int address);

    [[nodiscard]] VgIo::IOResult setCurrentChannel(int channel);
    [[nodiscard]] VgIo::IOResult getCurrentChannel(float& value);
    [[nodiscard]] VgIo::IOResult getCurrentLaserPower(float& current);
    [[nodiscard]] VgIo::IOResult getImon(float& current);
    // Measurement with the laser forced on; the laser output is back in
    // triggered mode afterwards on every path.
    [[nodiscard]] VgIo::IOResult doFlashReadAdc(float& value);
    [[nodiscard]] VgIo::IOResult getCurrentLaserPowerFlash(float& current);
    [[nodiscard]] VgIo::IOResult getImonFlash(float& current);

    std::uint32_t getHdl() const { return m_laserCamera; }
    VgIo::IOResult getLastLaserCurrent(float& v) const { v = m_lastLaserCurrent; return VgIo::IOResult::Ok; }
    VgIo::IOResult getLastLaserMonitorCurrent(float& v) const { v = m_lastMonitorCurrent; return VgIo::IOResult::Ok; }

    // The 12-bit value of an ADC result.
    static int adcValue(std::uint8_t first, std::uint8_t second) { return (first & 0x0F) * 256 + second; }
    // Busy wait until seconds have passed since start (a steady-clock count
    // in nanoseconds), or since the call when start is below 1.
    static void uWait(double seconds, long long start = 0);

private:
    [[nodiscard]] bool readResult(std::uint32_t registerArg, int& value) const;
    bool setFlashMode(std::uint32_t mode) const;

    std::uint32_t m_camera = 0;
    std::uint32_t m_laserCamera = kNoLaserCamera;
    std::uint32_t m_address = 0x68;
    float m_lastLaserCurrent = -1.0f;
    float m_lastMonitorCurrent = -1.0f;
    int m_channel = 0;
};

class VgOrvandineSensors : public Vek_1_1::RefCounted {
public:
    // What getImuData fills: gravity direction, mean filtered accelerations of
    // the second and of the first accelerometer, the time of the reading in
    // seconds, then the angular rate (rad/s).
    struct MotionRecord {
        float gravity[3];
        float accelerometer2[3];
        float accelerometer1[3];
        float time;
        float angularRate[3];
    };

    // Cameras in the order colour, first infrared, second infrared.
    VgOrvandineSensors(const VgUeyeCamera& first, const VgUeyeCamera& second, const VgUeyeCamera& third,
                       VgTickSource ticks = vgTickCount);
    ~VgOrvandineSensors() override = default;

    [[nodiscard]] VgIo::IOResult GetDefaultPowerParam(std::uint8_t& value) const;
    [[nodiscard]] VgIo::IOResult GetLaserPowerParam(std::uint8_t& value) const;
    // Both wipers; clamped to what the limits and the default allow.
    [[nodiscard]] VgIo::IOResult SetLaserPowerParam(std::uint8_t value) const;
    [[nodiscard]] VgIo::IOResult GetLaserPowerLimit(std::uint8_t& value) const;
    int GetFlashBrightness(std::uint8_t& value) const;
    int SetFlashBrightness(std::uint8_t& value) const;

    [[nodiscard]] VgIo::IOResult getCurrentLaserPower(float& current) { return m_laserPowerSensor.getCurrentLaserPower(current); }
    [[nodiscard]] VgIo::IOResult getImon(float& current) { return m_laserPowerSensor.getImon(current); }
    [[nodiscard]] VgIo::IOResult getLaserTemperature(float& celsius) const { return m_laserTemperature.getCurrentTemperature(celsius); }
    [[nodiscard]] VgIo::IOResult getHubTemperature(float& celsius) const { return m_hubTemperature.getCurrentTemperature(celsius); }
    VgIo::IOResult getImuData(MotionRecord& record);

    const Potentiometer& laserPower() const { return m_laserPower; }
    const Potentiometer& laserLimits() const { return m_laserLimits; }
    const Potentiometer& ledFlashPower() const { return m_ledFlashPower; }
    VgOrvandineLaserPowerSensor& laserPowerSensor() { return m_laserPowerSensor; }
    VgOrvandineIMU& imu() { return m_imu; }

private:
    Potentiometer m_laserLimits;
    LaserPowerPotentiometer m_laserPower;
    Potentiometer m_ledFlashPower;
    VgOrvandineTemperatureSensor m_hubTemperature;
    VgOrvandineTemperatureSensor m_laserTemperature;
    VgOrvandineLaserPowerSensor m_laserPowerSensor;
    VgOrvandineIMU m_imu;
    VgTickSource m_ticks;
};
