/*
 * Checks the motion sensor code in three layers: conversion of raw bytes, the filters, and reading
 * samples from the simulated chips. The sensor tests move a simulated clock, read what has
 * collected since, and compare it with the trajectory the scanner simulates at the time of each
 * sample. A read returns 0 when it got samples and 1 when it did not.
 */
#include "src/Devices/VgOrvandineIMU.h"
#include "src/Devices/VgOrvandineSensors.h"

#include "tests/support/SimScannerFixture.h"

#include <cmath>

namespace {

constexpr double kGyroCount = 0.0005326322;
constexpr double kAccelCount = 0.0011975098;

class MotionSensor : public SimScannerFixture {
protected:
    std::unique_ptr<VgOrvandineIMU> start(KyrSim::ScannerConfig config = {})
    {
        plug(std::move(config));
        EXPECT_TRUE(openAll());
        // The lambda holds its own copy of the clock pointer and cuts the time to whole
        // milliseconds.
        auto ticks = [c = clock] { return static_cast<std::uint64_t>(c->nowMs()); };
        return std::make_unique<VgOrvandineIMU>(right().handle, left().handle, ticks);
    }
};

} // namespace

TEST(MotionConversion, RawValues)
{
    struct Case {
        std::uint8_t a, b;
        int order;
        float counts;
    };
    // Order 1 puts the low byte first, order 0 the high byte. Negative values come out one higher:
    // 0x8000 is -32768 and gives -32767, 0xFFFF is -1 and gives 0. The range of 32768 passed below
    // makes the result equal to the count.
    const Case cases[] = {{0x00, 0x80, 1, -32767}, {0xFF, 0xFF, 1, 0},    {0xFF, 0x7F, 1, 32767},
                          {0x01, 0x00, 1, 1},      {0x80, 0x00, 0, -32767}, {0x00, 0x01, 0, 1}};
    for (const Case& c : cases) {
        const std::uint8_t raw[2] = {c.a, c.b};
        float out = 0;
        ASSERT_TRUE(VgOrvandineIMU::convertRaw(raw, 2, &out, 32768.0f, c.order));
        EXPECT_FLOAT_EQ(out, c.counts) << int(c.a) << " " << int(c.b);
    }
    const std::uint8_t raw[3] = {};
    float out[2];
    // The length must be even and not 0, as a value takes two bytes.
    EXPECT_FALSE(VgOrvandineIMU::convertRaw(raw, 3, out, 1.0f, 1));
    EXPECT_FALSE(VgOrvandineIMU::convertRaw(raw, 0, out, 1.0f, 1));
}

TEST(MotionFilters, HighPassSettlesLowPassPasses)
{
    VgOrvandineIMU::BiquadFilter high(0.5f, 100, VgOrvandineIMU::BiquadFilter::HighPass, 1.41f);
    VgOrvandineIMU::BiquadFilter low(40.0f, 100, VgOrvandineIMU::BiquadFilter::LowPass, 1.41f);
    EXPECT_EQ(high.output(), 0.0f);
    for (int i = 0; i < 2000; ++i) {
        // A constant input has to vanish behind the high-pass and come through the low-pass
        // unchanged.
        high.step(9.81f);
        low.step(9.81f);
    }
    EXPECT_NEAR(high.output(), 0.0f, 1e-3f);
    EXPECT_NEAR(low.output(), 9.81f, 1e-4f);
    high.reset();
    EXPECT_EQ(high.output(), 0.0f);
}

TEST_F(MotionSensor, SamplesMatchTheTrajectory)
{
    // Set before the sensor starts, because this fixes the sample times: 9960, 9970, 9980 and 9990
    // are ready at 10000.
    clock->set(9955.0); // sampling starts at 9960
    auto imu = start();
    ASSERT_NE(imu->firstBus(), 0u);
    ASSERT_NE(imu->secondBus(), 0u);
    clock->set(10000.0);
    float gravity[3], means[6], rate[3];
    std::uint64_t time = 0;
    ASSERT_EQ(imu->read(gravity, means, rate, time), 0);
    EXPECT_EQ(time, 10000u);

    const auto& traj = scanner->trajectory();
    for (const auto* samples : {&imu->gyroscopeSamples(), &imu->accelerometer2Samples(), &imu->accelerometer1Samples()}) {
        ASSERT_EQ(samples->size(), 4u);
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ((*samples)[k].time, 9960u + 10u * k);
    }
    for (const auto& s : imu->gyroscopeSamples()) {
        const Eigen::Vector3d w = traj.angularRate(s.time * 1e-3);
        EXPECT_NEAR(s.x, w.x(), 2 * kGyroCount);
        EXPECT_NEAR(s.y, w.y(), 2 * kGyroCount);
        EXPECT_NEAR(s.z, w.z(), 2 * kGyroCount);
    }
    for (const auto* samples : {&imu->accelerometer2Samples(), &imu->accelerometer1Samples()})
        for (const auto& s : *samples) {
            const Eigen::Vector3d f = traj.specificForce(s.time * 1e-3);
            EXPECT_NEAR(s.x, f.x(), 2 * kAccelCount);
            EXPECT_NEAR(s.y, f.y(), 2 * kAccelCount);
            EXPECT_NEAR(s.z, f.z(), 2 * kAccelCount);
        }
    // Gravity and rate belong to the newest sample, at 9.99 s, although the read reports its own
    // time of 10000 ms.
    const Eigen::Vector3d up = traj.specificForce(9.99).normalized();
    EXPECT_NEAR(gravity[0], up.x(), 1e-3);
    EXPECT_NEAR(gravity[1], up.y(), 1e-3);
    EXPECT_NEAR(gravity[2], up.z(), 1e-3);
    const Eigen::Vector3d w = traj.angularRate(9.99);
    EXPECT_NEAR(rate[0], w.x(), 2 * kGyroCount);

    // Nothing new yet: a read without samples fails.
    EXPECT_EQ(imu->read(gravity, means, rate, time), 1);
}

TEST_F(MotionSensor, AtMost32SamplesPerRead)
{
    KyrSim::ScannerConfig config;
    // Deep enough for all 42 samples; the first read takes 32 and leaves 10 for the second.
    config.imuFifoDepth = 63;
    auto imu = start(config);
    clock->advance(425.0); // 42 samples
    float gravity[3], means[6], rate[3];
    std::uint64_t time = 0;
    ASSERT_EQ(imu->read(gravity, means, rate, time), 0);
    EXPECT_EQ(imu->gyroscopeSamples().size(), 32u);
    EXPECT_EQ(imu->accelerometer1Samples().size(), 32u);
    ASSERT_EQ(imu->read(gravity, means, rate, time), 0); // the rest stayed in the chip
    EXPECT_EQ(imu->gyroscopeSamples().size(), 10u);
}

TEST_F(MotionSensor, WrongGyroscopeIdentityDisablesTheSecondBus)
{
    plug();
    ASSERT_TRUE(openAll());
    // The identity is changed before the object is built, since the constructor already decides on
    // the bus; start() would be too late.
    scanner->gyroscope().setIdentity(0xD3);
    VgOrvandineIMU imu(right().handle, left().handle);
    EXPECT_EQ(imu.secondBus(), 0u);
    clock->advance(100);
    float gravity[3], means[6], rate[3];
    std::uint64_t time = 0;
    EXPECT_EQ(imu.read(gravity, means, rate, time), 1);
}

TEST_F(MotionSensor, SensorSetFillsTheMotionRecord)
{
    plug();
    ASSERT_TRUE(openAll());
    auto ticks = [c = clock] { return static_cast<std::uint64_t>(c->nowMs()); };
    VgOrvandineSensors sensors(colour(), right(), left(), ticks);
    // About 20 samples collect, fewer than the 32 of one read, so the record reaches the newest
    // one, 10 ms before the current time.
    clock->advance(200);
    VgOrvandineSensors::MotionRecord record;
    EXPECT_EQ(sensors.getImuData(record), VgIo::IOResult::Ok);
    EXPECT_FLOAT_EQ(record.time, static_cast<float>(clock->nowMs() * 0.001));
    const Eigen::Vector3d up = scanner->trajectory().specificForce((clock->nowMs() - 10) * 1e-3).normalized();
    EXPECT_NEAR(record.gravity[1], up.y(), 1e-3);
    const Eigen::Vector3d w = scanner->trajectory().angularRate((clock->nowMs() - 10) * 1e-3);
    EXPECT_NEAR(record.angularRate[2], w.z(), 2 * kGyroCount);
}
