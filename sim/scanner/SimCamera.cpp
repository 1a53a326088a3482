/*
 * Sets up a camera's ident memory and frame timing defaults, and looks up its I2C chips by
 * address.
 */
#include "sim/scanner/SimCamera.h"

#include <algorithm>

namespace KyrSim {

SimCamera::SimCamera(int rigIndex, CameraIdentity identity, std::string identText, std::string serialText)
    : m_rigIndex(rigIndex), m_identity(identity), m_serialText(std::move(serialText))
{
    // At most 63 characters are copied, so a terminating zero remains.
    std::copy_n(identText.begin(), std::min<std::size_t>(identText.size(), m_eeprom.size() - 1), m_eeprom.begin());
    if (!identity.infrared) {
        pixelClock = 30;
        pixelsPerFrame = 1.6e6;
    }
}

I2cDevice* SimCamera::chip(int address) const
{
    const auto it = m_bus.find(address);
    return it == m_bus.end() ? nullptr : it->second;
}

} // namespace KyrSim
