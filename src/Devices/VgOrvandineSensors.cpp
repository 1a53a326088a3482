/*
 * Drives the scanner's small I2C devices through the uEye SDK, each reached by a camera handle and
 * a device address. A temperature reading needs no state beyond the start command sent at
 * construction. The laser-current ADC has one selected channel, remembered in m_channel, so a
 * measurement first selects its channel and then reads. The flash variants also switch the laser
 * output to constantly high around the reading. VgOrvandineSensors builds the devices from three
 * cameras and turns potentiometer results into return codes.
 */
#include "src/Devices/VgOrvandineSensors.h"

#include "src/Base/VgLogging.h"
#include "uEye/UeyeSdk.h"

#include <chrono>
#include <cstring>
#include <limits>

namespace {
constexpr float kUnreadable = std::numeric_limits<float>::max();
constexpr std::uint32_t kConfigurationCommand = 0xAC;
constexpr std::uint32_t kStartCommand = 0x51;
constexpr std::uint32_t kReadCommand = 0xAA;
constexpr std::uint8_t kAdcSetUp = 0xD0;
constexpr double kSettle = 100e-6;

std::uint8_t channelByte(int channel)
{
    static constexpr std::uint8_t kBytes[] = {0x61, 0x63, 0x65, 0x67};
    // A channel outside 0 to 3 falls back to the byte of channel 0.
    return channel >= 0 && channel < 4 ? kBytes[channel] : 0x61;
}

long long steadyNanoseconds()
{
    using namespace std::chrono;
    // The steady clock is not moved by changes to the system time, so they cannot stretch or cut
    // short a wait.
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

VgOrvandineTemperatureSensor::VgOrvandineTemperatureSensor(unsigned long camera, int address)
    : m_camera(static_cast<std::uint32_t>(camera)), m_address(static_cast<std::uint32_t>(address))
{
    uEye::Sdk& sdk = uEye::sdk();
    std::uint8_t config = 0;
    // This read only shows in the log whether the sensor answers. Construction goes on regardless,
    // and a sensor that does not answer shows up later as NoData from getCurrentTemperature().
    const bool read = sdk.readI2C(m_camera, static_cast<int>(m_address), kConfigurationCommand, &config, 1) == uEye::kSuccess;
    KYR_LOG(1000, L" temperature config Byte: %d", config);
    if (!read)
        KYR_LOG(1000, L" cannot access temperature sensor");
    if (sdk.writeI2C(m_camera, static_cast<int>(m_address), kStartCommand, nullptr, 0) != uEye::kSuccess)
        KYR_LOG(1000, L" temperature cannot write dummy byte", config);
}

float VgOrvandineTemperatureSensor::toCelsius(std::uint8_t high, std::uint8_t low)
{
    // The 12-bit value sits in the upper bits, so the lowest four are shifted out. 0x19, 0x10 give
    // 6416 >> 4 = 401, or 25.0625 degrees.
    int sixteenths = (((high & 0x7F) * 256) + low) >> 4;
    // Bit 7 of the first byte is the sign, worth -2048 sixteenths. 0xFF, 0xF0 give 2047 - 2048 =
    // -1, or -0.0625 degrees.
    if (high & 0x80)
        sixteenths -= 2048;
    return static_cast<float>(sixteenths) * 0.0625f;
}

VgIo::IOResult VgOrvandineTemperatureSensor::getCurrentTemperature(float& celsius) const
{
    std::uint8_t bytes[2] = {};
    if (uEye::sdk().readI2C(m_camera, static_cast<int>(m_address), kReadCommand, bytes, 2) != uEye::kSuccess) {
        celsius = kUnreadable;
        return VgIo::IOResult::NoData;
    }
    celsius = toCelsius(bytes[0], bytes[1]);
    return VgIo::IOResult::Ok;
}

VgOrvandineLaserPowerSensor::VgOrvandineLaserPowerSensor(unsigned long camera, int address)
{
    // Without a laser camera the plain readings still work, while doFlashReadAdc() returns NoData.
    init(camera, kNoLaserCamera, address);
}

VgOrvandineLaserPowerSensor::VgOrvandineLaserPowerSensor(unsigned long camera, unsigned long laserCamera, int address)
{
    init(camera, laserCamera, address);
}

void VgOrvandineLaserPowerSensor::init(unsigned long camera, unsigned long laserCamera, int address)
{
    m_camera = static_cast<std::uint32_t>(camera);
    m_laserCamera = static_cast<std::uint32_t>(laserCamera);
    m_address = static_cast<std::uint32_t>(address);
    m_lastLaserCurrent = -1.0f;
    m_lastMonitorCurrent = -1.0f;
    uEye::Sdk& sdk = uEye::sdk();
    const bool setUp = sdk.writeI2C(m_camera, static_cast<int>(m_address), kAdcSetUp, nullptr, 0) == uEye::kSuccess;
    KYR_LOG(1000, L" ADC laser power Byte: %d", kAdcSetUp);
    std::uint8_t channel0 = channelByte(0);
    sdk.writeI2C(m_camera, static_cast<int>(m_address), channel0, &channel0, 1);
    // The starting value for setCurrentChannel(), which skips the I2C write when the requested
    // channel equals m_channel.
    m_channel = 0;
    if (!setUp)
        KYR_LOG(1000, L" cannot access laser power ADC");
}

VgIo::IOResult VgOrvandineLaserPowerSensor::setCurrentChannel(int channel)
{
    if (channel == m_channel)
        return VgIo::IOResult::Ok;
    std::uint8_t config = channelByte(channel);
    if (uEye::sdk().writeI2C(m_camera, static_cast<int>(m_address), config, &config, 1) != uEye::kSuccess)
        return VgIo::IOResult::I2cFailed; // the ADC keeps its former channel, and so does this record
    m_channel = channel;
    return VgIo::IOResult::Ok;
}

bool VgOrvandineLaserPowerSensor::readResult(std::uint32_t registerArg, int& value) const
{
    std::uint8_t bytes[2] = {};
    if (uEye::sdk().readI2C(m_camera, static_cast<int>(m_address), registerArg, bytes, 2) != uEye::kSuccess)
        return false;
    KYR_LOG(1000, L" power bytes %d %d", bytes[0], bytes[1]);
    // adcValue() drops the upper four bits of the first byte: 0xF3, 0xE8 give 3 * 256 + 232 = 1000
    // counts.
    value = adcValue(bytes[0], bytes[1]);
    return true;
}

VgIo::IOResult VgOrvandineLaserPowerSensor::getCurrentChannel(float& value)
{
    int counts = 0;
    if (!readResult(uEye::kI2cNoRegister, counts)) {
        value = kUnreadable;
        return VgIo::IOResult::I2cFailed;
    }
    value = static_cast<float>(counts) * 0.0005f;
    return VgIo::IOResult::Ok;
}

VgIo::IOResult VgOrvandineLaserPowerSensor::getCurrentLaserPower(float& current)
{
    // When the channel cannot be selected, current keeps its old value; a failed read sets it to
    // the largest float. In both cases m_lastLaserCurrent stays at the last good reading.
    if (setCurrentChannel(0) != VgIo::IOResult::Ok)
        return VgIo::IOResult::I2cFailed;
    int counts = 0;
    if (!readResult(0, counts)) {
        current = kUnreadable;
        return VgIo::IOResult::I2cFailed;
    }
    current = static_cast<float>(counts) * 0.0005f;
    m_lastLaserCurrent = current;
    return VgIo::IOResult::Ok;
}

VgIo::IOResult VgOrvandineLaserPowerSensor::getImon(float& current)
{
    int counts = 0;
    if (setCurrentChannel(1) != VgIo::IOResult::Ok || !readResult(uEye::kI2cNoRegister, counts)) {
        // Unlike in getCurrentLaserPower(), either failure also overwrites the remembered value,
        // so getLastLaserMonitorCurrent() then yields the largest float.
        current = m_lastMonitorCurrent = kUnreadable;
        return VgIo::IOResult::I2cFailed;
    }
    current = static_cast<float>(counts) * 0.001f;
    m_lastMonitorCurrent = current;
    return VgIo::IOResult::Ok;
}

bool VgOrvandineLaserPowerSensor::setFlashMode(std::uint32_t mode) const
{
    return uEye::sdk().io(m_laserCamera, uEye::kIoFlashSetMode, &mode, sizeof mode) == uEye::kSuccess;
}

VgIo::IOResult VgOrvandineLaserPowerSensor::doFlashReadAdc(float& value)
{
    // Returns before any mode change, as there is no laser output to switch.
    if (m_laserCamera == kNoLaserCamera) {
        value = -1.0f;
        return VgIo::IOResult::NoData;
    }
    setFlashMode(uEye::kFlashConstantHigh);
    // Gives the laser output 100 microseconds at the constant level before the ADC is read.
    uWait(kSettle);
    const VgIo::IOResult rc = getCurrentChannel(value);
    if (rc == VgIo::IOResult::Ok)
        uWait(kSettle);
    // Back to triggered pulses whether or not the reading worked.
    setFlashMode(uEye::kFlashConstantLow);
    uWait(kSettle);
    setFlashMode(uEye::kFlashTriggerHighActive);
    return rc;
}

VgIo::IOResult VgOrvandineLaserPowerSensor::getCurrentLaserPowerFlash(float& current)
{
    if (setCurrentChannel(0) != VgIo::IOResult::Ok)
        return VgIo::IOResult::I2cFailed;
    uWait(kSettle);
    // The reading goes into the member first, so a failure leaves -1 or the largest float there
    // while current keeps its old value. getImonFlash() works the same way.
    const VgIo::IOResult rc = doFlashReadAdc(m_lastLaserCurrent);
    if (rc == VgIo::IOResult::Ok)
        current = m_lastLaserCurrent;
    return rc;
}

VgIo::IOResult VgOrvandineLaserPowerSensor::getImonFlash(float& current)
{
    if (setCurrentChannel(1) != VgIo::IOResult::Ok)
        return VgIo::IOResult::I2cFailed;
    uWait(kSettle);
    const VgIo::IOResult rc = doFlashReadAdc(m_lastMonitorCurrent);
    if (rc == VgIo::IOResult::Ok)
        current = m_lastMonitorCurrent;
    return rc;
}

// Spins on the clock and so keeps its thread busy for the whole span; 100e-6 seconds are 100000
// nanoseconds. A start further back than the span returns at once.
void VgOrvandineLaserPowerSensor::uWait(double seconds, long long start)
{
    const long long from = start < 1 ? steadyNanoseconds() : start;
    const auto span = static_cast<long long>(seconds * 1e9);
    while (steadyNanoseconds() - from < span) {
    }
}

VgOrvandineSensors::VgOrvandineSensors(const VgUeyeCamera& first, const VgUeyeCamera& second,
                                       const VgUeyeCamera& third, VgTickSource ticks)
    : m_laserLimits(first.handle, 0xAC, "Laser limits BCP"),
      m_laserPower(first.handle, 0xA6, "Laser power BCP", m_laserLimits),
      m_ledFlashPower(first.handle, 0xA8, "LED Flash Power"),
      m_hubTemperature(first.handle, 0x92),
      m_laserTemperature(first.handle, 0x94),
      m_laserPowerSensor(first.handle, second.handle, 0x68),
      m_imu(second.handle, third.handle, ticks),
      m_ticks(ticks ? std::move(ticks) : VgTickSource(vgTickCount))
{
}

VgIo::IOResult VgOrvandineSensors::GetDefaultPowerParam(std::uint8_t& value) const
{
    std::uint8_t v0 = 0, v1 = 0;
    const bool ok = m_laserPower.readIVR(v0, v1);
    KYR_LOG(1000, L"Laser power values:    IVR %03d %03d\n", v0, v1);
    // Set even when the read failed, so the result must be checked before value is used.
    value = v0;
    return ok ? VgIo::IOResult::Ok : VgIo::IOResult::I2cFailed;
}

VgIo::IOResult VgOrvandineSensors::GetLaserPowerParam(std::uint8_t& value) const
{
    std::uint8_t v0 = 0, v1 = 0;
    const bool ok = m_laserPower.readWR(v0, v1);
    KYR_LOG(1000, L"Laser power values:    WR %03d %03d \n", v0, v1);
    value = v0;
    return ok ? VgIo::IOResult::Ok : VgIo::IOResult::I2cFailed;
}

VgIo::IOResult VgOrvandineSensors::SetLaserPowerParam(std::uint8_t value) const
{
    // Both wipers get the same value; GetLaserPowerParam() reports the first.
    if (!m_laserPower.writeWR(value, value)) {
        KYR_LOG(1000, L" Cannot write to laser power working registers\n");
        return VgIo::IOResult::I2cFailed;
    }
    return VgIo::IOResult::Ok;
}

VgIo::IOResult VgOrvandineSensors::GetLaserPowerLimit(std::uint8_t& value) const
{
    std::uint8_t low = 0, high = 0;
    if (!m_laserLimits.readIVR(low, high))
        return VgIo::IOResult::I2cFailed;
    // The limit is the second of the two stored values; the first is read but not used.
    value = high;
    return VgIo::IOResult::Ok;
}

int VgOrvandineSensors::GetFlashBrightness(std::uint8_t& value) const
{
    std::uint8_t v0 = 0, v1 = 0;
    if (!m_ledFlashPower.readWR(v0, v1))
        return 1;
    value = v0;
    return 0;
}

int VgOrvandineSensors::SetFlashBrightness(std::uint8_t& value) const
{
    std::uint8_t v0 = 0, v1 = 0;
    // Both wipers are written together, so the second is read first and put back unchanged. With
    // 40 and 90 stored, a new value of 55 writes 55 and 90. If the read fails, nothing is written.
    if (!m_ledFlashPower.readWR(v0, v1))
        return 1;
    KYR_LOG(1000, L"powerValues flash=%d %d New value=%d", v0, v1, value);
    return m_ledFlashPower.writeWR(value, v1) ? 0 : 1;
}

VgIo::IOResult VgOrvandineSensors::getImuData(MotionRecord& record)
{
    std::memset(&record, 0, sizeof record);
    std::uint64_t ticks = 0;
    float means[6] = {};
    m_imu.read(record.gravity, means, record.angularRate, ticks);
    // The six means hold the second accelerometer's three axes first, then the first one's.
    std::memcpy(record.accelerometer2, means, sizeof record.accelerometer2);
    std::memcpy(record.accelerometer1, means + 3, sizeof record.accelerometer1);
    // Scaled in double and narrowed last: 2500 ticks become 2.5 seconds.
    record.time = static_cast<float>(static_cast<double>(ticks) * 0.001);
    return VgIo::IOResult::Ok;
}
