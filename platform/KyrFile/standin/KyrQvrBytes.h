// Little-endian byte buffers of the recording file.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace KyrQvrBytes {

class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : m_out(out) {}

    template <class T>
    void put(T value)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
        m_out.insert(m_out.end(), p, p + sizeof(T));
    }
    void putBytes(const void* data, std::size_t size)
    {
        const auto* p = static_cast<const std::uint8_t*>(data);
        m_out.insert(m_out.end(), p, p + size);
    }
    void putText(const std::string& text)
    {
        const std::size_t n = text.size() < 0xFFFF ? text.size() : 0xFFFF;
        put<std::uint16_t>(static_cast<std::uint16_t>(n));
        putBytes(text.data(), n);
    }

private:
    std::vector<std::uint8_t>& m_out;
};

// Reads stop at the end of the buffer: a read past it clears ok() and gives zero.
class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    template <class T>
    T get()
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T value{};
        if (take(sizeof(T)))
            std::memcpy(&value, m_data + m_pos - sizeof(T), sizeof(T));
        return value;
    }
    const std::uint8_t* getBytes(std::size_t size) { return take(size) ? m_data + m_pos - size : nullptr; }
    std::string getText()
    {
        const auto n = get<std::uint16_t>();
        const std::uint8_t* p = getBytes(n);
        return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
    }
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos == m_size; }

private:
    bool take(std::size_t n)
    {
        if (!m_ok || n > m_size - m_pos) {
            m_ok = false;
            return false;
        }
        m_pos += n;
        return true;
    }

    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    bool m_ok = true;
};

// Parts of a stored image that are packed apart (zlib strips, JPEG streams):
// u32 size of each part, then the parts.
using Part = std::pair<const std::uint8_t*, std::uint32_t>;

inline void putParts(Writer& w, const std::vector<std::vector<std::uint8_t>>& parts)
{
    for (const auto& p : parts)
        w.put<std::uint32_t>(static_cast<std::uint32_t>(p.size()));
    for (const auto& p : parts)
        w.putBytes(p.data(), p.size());
}

// `count` parts; false when the buffer ends before them.
inline bool getParts(Reader& r, std::size_t count, std::vector<Part>& parts)
{
    parts.assign(count, Part(nullptr, 0));
    for (Part& p : parts)
        p.second = r.get<std::uint32_t>();
    for (Part& p : parts)
        p.first = r.getBytes(p.second);
    return r.ok();
}

} // namespace KyrQvrBytes
