/*
 * Keeps one process-wide list of plugged scanners and flattens it into per-camera records.
 * Plugging and unplugging set a scanner's connected flag and edit the list under one mutex.
 * cameras() takes a snapshot under that mutex whose slots share ownership of their scanners, and
 * connections() turns this snapshot into USB ids and device paths.
 */
#include "sim/scanner/SimUsb.h"

#include <algorithm>
#include <cstdio>

namespace KyrSim {

SimUsb& SimUsb::instance()
{
    // Never destroyed, like the SDK's tables that refer to its scanners (see uEye::sdk()).
    static SimUsb* const usb = new SimUsb;
    return *usb;
}

void SimUsb::plug(std::shared_ptr<SimScanner> scanner)
{
    std::lock_guard lock(m_mutex);
    scanner->setConnected(true);
    // A scanner plugged in again only gets its flag back; a second entry would enumerate its
    // cameras twice.
    if (std::find(m_scanners.begin(), m_scanners.end(), scanner) == m_scanners.end())
        m_scanners.push_back(std::move(scanner));
}

void SimUsb::unplug(const std::shared_ptr<SimScanner>& scanner)
{
    std::lock_guard lock(m_mutex);
    scanner->setConnected(false);
    std::erase(m_scanners, scanner);
}

void SimUsb::unplugAll()
{
    std::lock_guard lock(m_mutex);
    for (auto& s : m_scanners)
        s->setConnected(false);
    m_scanners.clear();
}

std::vector<CameraSlot> SimUsb::cameras() const
{
    std::lock_guard lock(m_mutex);
    std::vector<CameraSlot> slots;
    // A scanner can be listed yet disconnected, since its flag can also change without unplug();
    // it then contributes no slots.
    for (const auto& s : m_scanners)
        if (s->connected())
            for (int i = 0; i < s->cameraCount(); ++i)
                slots.push_back({s, i});
    return slots;
}

std::vector<UsbConnection> SimUsb::connections() const
{
    std::vector<UsbConnection> out;
    // cameras() locks the non-recursive m_mutex itself, so holding it here as well would deadlock.
    for (const CameraSlot& slot : cameras()) {
        UsbConnection c;
        c.productId = slot.scanner->usbProductId();
        c.usbGeneration = slot.scanner->config().usbGeneration;
        char path[96];
        std::snprintf(path, sizeof path, "\\\\?\\USB#VID_%04X&PID_%04X#%s", c.vendorId, c.productId,
                      slot.scanner->camera(slot.usbIndex).serialText().c_str());
        c.devicePath = path;
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace KyrSim
