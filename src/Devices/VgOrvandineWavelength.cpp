// The projector wavelength set point (temperature, wavelength scale) in the
// device memory and its carry-over to the current temperature.
#include "src/Devices/VgOrvandine.h"

#include "src/Base/VgLogging.h"
#include "VekBase/StringVal.h"

#include <cmath>
#include <cstring>

namespace {
constexpr const char* kEntry = "WlTSetPt";
} // namespace

bool VgOrvandine::countsAsZero(float value)
{
    return std::round(value * 100000.0f) == 0.0f;
}

// The pair is temperature first, wavelength scale second. A missing store, a missing entry or a
// short read gives {0, 0}, which countsAsZero then recognises.
VgOrvandine::SetPoint VgOrvandine::lastWavelengthAndTemperature()
{
    const auto store = openStore(nullptr);
    std::uint8_t record[VgOrvandineMemory::kRecordSize] = {};
    if (!store || store->getEntrySize(kEntry) < 0 ||
        store->getEntry(kEntry, record, VgOrvandineMemory::kRecordSize) != VgOrvandineMemory::kRecordSize)
        return {0.0f, 0.0f};
    SetPoint p;
    std::memcpy(&p.first, record, 4);
    std::memcpy(&p.second, record + 4, 4);
    return p;
}

int VgOrvandine::lastWavelengthAndTemperature(SetPoint setPoint)
{
    const auto store = openStore(nullptr);
    if (!store)
        return 0;
    std::uint8_t record[VgOrvandineMemory::kRecordSize] = {};
    // Same layout as the reading side: two floats in the host's byte order at offsets 0 and 4,
    // with the rest of the record zero.
    std::memcpy(record, &setPoint.first, 4);
    std::memcpy(record + 4, &setPoint.second, 4);
    return store->putEntry(kEntry, record, VgOrvandineMemory::kRecordSize) == VgOrvandineMemory::kRecordSize ? 1 : 0;
}

void VgOrvandine::adjustProjectorWavelengthToTemperature()
{
    const SetPoint start = isLiveStream() ? lastWavelengthAndTemperature() : reader.getStartTemperatureAndWavelengthScale();
    // A non-finite set point is as unusable as a missing one.
    if (countsAsZero(start.first) || !std::isfinite(start.first) || !std::isfinite(start.second)) {
        KYR_LOG(1000, L"No last wavelength and temperature information stored on device or error reading them.");
        return;
    }
    // In replay, or if the sensor cannot be read, t stays at the stored temperature and the scale
    // is carried over practically unchanged.
    float t = start.first;
    if (isLiveStream() && sensors) {
        float current = 0.0f;
        if (sensors->getLaserTemperature(current) == VgIo::IOResult::Ok)
            t = current;
    }
    // The factor is close to 1 at the stored temperature, as 810 * 0.001234568 is about 1. From 30
    // to 35 with a stored scale of 1.001, 811.5 * 0.001234568 * 1.001 gives about 1.00285.
    const float s = ((t - start.first) * 0.3f + 810.0f) * 0.001234568f * start.second;
    reconstructor->setWavelengthScale(s);
    KYR_LOG(1000, L"Device temperature %s: Adjusted wavelength scale to %s", Vek_1_1::toText(t).c_str(),
            Vek_1_1::toText(s).c_str());
    writer.setStartTemperatureAndWavelengthScale({t, s});
}

bool VgOrvandine::setWavelengthAndTemperatureInfoToDevice()
{
    // A pair with either value at zero is refused, so it cannot overwrite the set point on the
    // device.
    if (countsAsZero(lastTemperature) || countsAsZero(lastWavelengthScale)) {
        KYR_LOG(1000, L"Device returned temperature or wavelength scale are bad.");
        return false;
    }
    if (lastWavelengthAndTemperature({lastTemperature, lastWavelengthScale}) == 0) {
        KYR_LOG(1000, L"Error setting new temperature and wavelength scale information.");
        return false;
    }
    KYR_LOG(1000, L"Set new wavelength - temperature combination to device: %s %s",
            Vek_1_1::toText(lastTemperature).c_str(), Vek_1_1::toText(lastWavelengthScale).c_str());
    return true;
}
