// Flash LED brightness of the scanner: keeps the user's flash mode and, in
// automatic mode, nudges the LED power so that the mean brightness of the last
// five colour images stays near the wanted minimum brightness.
#pragma once

#include "src/Base/Smoother.h"
#include "src/Devices/VgOrvandinePowerAccess.h"

#include <cstdint>

struct VgOrvandineFlashSettings {
    double flashMinBrightness = 0.3; // "FlashMinBrightness"
};

class VgOrvandineFlash : public Smoother<5>, public Vek_1_1::RefCounted {
public:
    enum Mode : std::int32_t { On = 0, Off = 1, Automatic = 2 };

    // Reads the maximum power (wiper 0 as found, 0 when unreadable) and sets
    // the LED power to 0.
    explicit VgOrvandineFlash(Vek_1_1::SmartPtr<VgOrvandinePowerAccess> sensors,
                              const VgOrvandineFlashSettings& settings = {});

    int mode() const { return m_mode; }
    // 0 and 1 restore the maximum power; 2 starts automatic control from power
    // 0 with an empty window. Other values change nothing.
    void setMode(int mode);

    // One colour-frame brightness (mean intensity / 256).
    void update(double brightness);
    // The automatic adjustment step; acts only in mode 2 with a full window.
    void updateBrightnessAutoMode();

    std::uint8_t maximumPower() const { return m_maxPower; }
    std::uint8_t currentPower() const { return m_currentPower; }
    double lastBrightness() const { return m_lastBrightness; }
    double minimumBrightness() const { return m_minBrightness; }

private:
    void writePower(std::uint8_t power);

    double m_stepFactor = 0.05;
    std::uint8_t m_maxPower = 0;
    std::uint8_t m_currentPower = 0;
    std::int32_t m_mode = Off;
    Vek_1_1::SmartPtr<VgOrvandinePowerAccess> m_sensors;
    double m_lastBrightness = 1.0;
    double m_minBrightness;
};
