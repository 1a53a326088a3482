// Owning, 128-byte aligned array of plain values for the solver's flat buffers.
#pragma once

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Tamv6m2p4i30t0 {

// Elements are raw memory: no constructor or destructor runs and copies are bytewise, so T must be
// trivially copyable. The sized constructor leaves the values uninitialised, and the caller must
// fill them before reading.
template <typename T>
class AlignedArray {
public:
    AlignedArray() = default;
    explicit AlignedArray(std::size_t count) { allocate(count); }
    AlignedArray(const AlignedArray& other) { copyFrom(other); }
    AlignedArray& operator=(const AlignedArray& other)
    {
        // Without this test a self-assignment would replace the buffer with a fresh one before its
        // values were copied.
        if (this != &other) {
            copyFrom(other);
        }
        return *this;
    }
    AlignedArray(AlignedArray&&) noexcept = default;
    AlignedArray& operator=(AlignedArray&&) noexcept = default;

    T* data() const noexcept { return m_data.get(); }
    std::size_t size() const noexcept { return m_size; }
    explicit operator bool() const noexcept { return m_data != nullptr; }

private:
    struct Free {
        // Memory from aligned_alloc must go back through free, not delete.
        void operator()(T* p) const noexcept { std::free(p); }
    };

    void allocate(std::size_t count)
    {
        m_size = count;
        if (count == 0) {
            m_data.reset();
            return;
        }
        constexpr std::size_t alignment = 128;
        // Rounds up to a multiple of the alignment, which aligned_alloc may require: 30 doubles
        // take 240 bytes and get 256.
        const std::size_t bytes = (count * sizeof(T) + alignment - 1) / alignment * alignment;
        void* p = std::aligned_alloc(alignment, bytes);
        if (!p) {
            throw std::bad_alloc();
        }
        m_data.reset(static_cast<T*>(p));
    }

    void copyFrom(const AlignedArray& other)
    {
        allocate(other.m_size);
        if (m_size) {
            std::memcpy(m_data.get(), other.m_data.get(), m_size * sizeof(T));
        }
    }

    std::unique_ptr<T, Free> m_data;
    std::size_t m_size = 0;
};

} // namespace Tamv6m2p4i30t0
