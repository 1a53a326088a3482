// The scanner's device memory as one flat address space of 256 KiB over the
// serial EEPROMs on the I2C buses of two cameras. Transfers are cut into
// pieces of at most 32 bytes that never cross a chip.
#pragma once

#include <cstdint>
#include <vector>

class VgOrvandineBaseMemory {
public:
    struct EepromBank {
        std::uint32_t camera = 0;        // camera whose I2C bus carries the chip
        std::uint32_t deviceAddress = 0; // I2C device address
        std::uint32_t firstAddress = 0;  // first device-memory address of the bank
        std::uint32_t size = 0;
    };
    struct EepromAccess {
        EepromBank bank;
        std::uint32_t reg = 0; // address inside the chip
        std::int32_t length = 0;
        unsigned char* data = nullptr;
    };
    struct EepromAccessCallbackData {
        std::int32_t transferred = 0;
        std::int32_t requested = 0;
    };
    using Callback = void (*)(EepromAccessCallbackData&);

    VgOrvandineBaseMemory(unsigned long firstCamera, unsigned long secondCamera, Callback callback);
    virtual ~VgOrvandineBaseMemory() = default;

    // Byte counts transferred; -1 when length is not a multiple of 32.
    [[nodiscard]] int read(int address, unsigned char* buffer, int length);
    [[nodiscard]] int write(int address, unsigned char* buffer, int length);
    unsigned int getMemorySize() const { return m_memorySize; }

private:
    int createAccessSequence(unsigned int address, unsigned char* buffer, int length);
    int addAccess(std::vector<EepromAccess>& accesses, int address, unsigned char* buffer, int length);
    void notify(int transferred, int requested) const;

    Callback m_callback;
    std::vector<EepromAccess> m_accesses;
    std::vector<EepromBank> m_banks;
    std::uint32_t m_memorySize = 0x40000;
};
