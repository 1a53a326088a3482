#include "src/Devices/VgOrvandineBaseMemory.h"

#include "src/Base/VgLogging.h"
#include "uEye/UeyeSdk.h"

#include <algorithm>

namespace {
constexpr int kPiece = 32;
constexpr std::uint32_t kBankSize = 0x10000;
} // namespace

VgOrvandineBaseMemory::VgOrvandineBaseMemory(unsigned long firstCamera, unsigned long secondCamera, Callback callback)
    : m_callback(callback)
{
    const auto first = static_cast<std::uint32_t>(firstCamera);
    const auto second = static_cast<std::uint32_t>(secondCamera);
    m_banks = {{first, 0xAC, 0x00000, kBankSize},
               {first, 0xAE, 0x10000, kBankSize},
               {second, 0xAC, 0x20000, kBankSize},
               {second, 0xAE, 0x30000, kBankSize}};
}

void VgOrvandineBaseMemory::notify(int transferred, int requested) const
{
    if (m_callback) {
        EepromAccessCallbackData data{transferred, requested};
        m_callback(data);
    }
}

int VgOrvandineBaseMemory::addAccess(std::vector<EepromAccess>& accesses, int address, unsigned char* buffer,
                                     int length)
{
    const auto a = static_cast<std::uint32_t>(address);
    const auto bank = std::find_if(m_banks.begin(), m_banks.end(), [a](const EepromBank& b) {
        return a >= b.firstAddress && a - b.firstAddress < b.size;
    });
    if (bank == m_banks.end()) {
        KYR_LOG(1000, L" EEPROM access error");
        return 0;
    }
    const int left = static_cast<int>(bank->firstAddress + bank->size - a);
    const int piece = std::min({kPiece, length, left});
    if (piece > 0)
        accesses.push_back({*bank, a & 0xFFFF, piece, buffer});
    return std::max(piece, 0);
}

int VgOrvandineBaseMemory::createAccessSequence(unsigned int address, unsigned char* buffer, int length)
{
    m_accesses.clear();
    if (length < 1)
        return 0;
    if (static_cast<unsigned long long>(address) + static_cast<unsigned>(length) > m_memorySize) {
        KYR_LOG(1000, L"Orvandine EEPROM access error");
        return 0;
    }
    int mapped = 0;
    while (mapped < length) {
        const int piece = addAccess(m_accesses, static_cast<int>(address + mapped), buffer + mapped, length - mapped);
        if (piece == 0) {
            KYR_LOG(1000, L" EEPROM access error ");
            return mapped;
        }
        mapped += piece;
    }
    return mapped;
}

int VgOrvandineBaseMemory::read(int address, unsigned char* buffer, int length)
{
    if (length % kPiece != 0)
        return -1;
    const int mapped = createAccessSequence(static_cast<unsigned>(address), buffer, length);
    if (mapped != length || address < 0)
        return 0;
    uEye::Sdk& sdk = uEye::sdk();
    int done = 0;
    for (const EepromAccess& a : m_accesses) {
        KYR_LOG(1000, L" read %d bytes from EEPROM %x REGISTER %d into %p", a.length, a.bank.deviceAddress, a.reg,
                static_cast<void*>(a.data));
        const int rc = sdk.writeI2C(a.bank.camera, static_cast<int>(a.bank.deviceAddress),
                                    a.reg | uEye::kI2cTwoByteRegister, nullptr, 0);
        if (rc != uEye::kSuccess) {
            KYR_LOG(1000, L" is dummy write failed, %d", rc);
            return done;
        }
        // Two bytes per transfer; an odd last byte on its own, inside the buffer.
        for (int offset = 0; offset < a.length;) {
            const int step = std::min(2, a.length - offset);
            const int rr = sdk.readI2C(a.bank.camera, static_cast<int>(a.bank.deviceAddress), uEye::kI2cNoRegister,
                                       a.data + offset, step);
            if (rr != uEye::kSuccess) {
                KYR_LOG(1000, L" isReadI2C (%d bytes from register %d) failed: %d", a.length, a.reg, rr);
                return done;
            }
            offset += step;
            done += step;
        }
        notify(done, length);
    }
    return done;
}

int VgOrvandineBaseMemory::write(int address, unsigned char* buffer, int length)
{
    if (length % kPiece != 0)
        return -1;
    const int mapped = createAccessSequence(static_cast<unsigned>(address), buffer, length);
    if (mapped != length || address < 0)
        return 0;
    uEye::Sdk& sdk = uEye::sdk();
    int done = 0;
    for (const EepromAccess& a : m_accesses) {
        KYR_LOG(1000, L" write %d bytes to %p", a.length, static_cast<void*>(a.data));
        for (int offset = 0; offset < a.length;) {
            const int step = std::min(2, a.length - offset);
            notify(done, length);
            const int rc = sdk.writeI2C(a.bank.camera, static_cast<int>(a.bank.deviceAddress),
                                        (a.reg + static_cast<std::uint32_t>(offset)) | uEye::kI2cTwoByteRegister,
                                        a.data + offset, step);
            if (rc != uEye::kSuccess) {
                KYR_LOG(1000, L" isWriteI2C (%d bytes from resgiste %d) failed: %d", a.length, a.reg, rc);
                return done;
            }
            offset += step;
            done += step;
            notify(done, length);
        }
    }
    return done;
}
