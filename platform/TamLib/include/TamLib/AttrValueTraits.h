// Per-type knowledge of attribute values: type code, zero value, equality,
// text form and model-format input/output.
#pragma once

#include "TamBase/Uuid.h"
#include "TamLib/HostValues.h"
#include "TamLib/ModelFormat.h"
#include "VekBase/StringVal.h"
#include "VekBase/Vec.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace Tamv6m2p4i30t0 {

namespace detail {
inline bool sameDouble(double a, double b) { return !(a < b) && !(a > b); }

// Scalars -----------------------------------------------------------------
inline void writeOne(WriteContext& c, int v) { c.writeInt(v); }
inline void writeOne(WriteContext& c, unsigned int v) { c.writeUInt(v); }
inline void writeOne(WriteContext& c, unsigned char v) { c.writeUInt(v); }
inline void writeOne(WriteContext& c, std::int64_t v) { c.writeInt(v); }
inline void writeOne(WriteContext& c, std::uint64_t v) { c.writeUInt(v); }
inline void writeOne(WriteContext& c, double v) { c.writeDouble(v); }
inline void writeOne(WriteContext& c, bool v) { c.writeBool(v); }
inline void writeOne(WriteContext& c, const Vek_1_1::String& v) { c.writeString(v); }
inline void writeOne(WriteContext& c, const Uuid& v) { c.writeWord(v.str().stringAnsi()); }
template <class T> void writeOne(WriteContext& c, const Vek_1_1::SVec2d<T>& v) { writeOne(c, v.x); writeOne(c, v.y); }
template <class T> void writeOne(WriteContext& c, const Vek_1_1::Vec3d<T>& v)
{
    writeOne(c, v.x); writeOne(c, v.y); writeOne(c, v.z);
}
inline void writeOne(WriteContext& c, const Vek_1_1::Mat4d<double>& m)
{
    for (std::size_t i = 0; i < 16; ++i) c.writeDouble(m[i]);
}
template <class T> void writeOne(WriteContext& c, const std::vector<T>& v)
{
    c.writeUInt(v.size());
    for (const T& e : v) writeOne(c, e);
}

template <class I>
bool readInteger(ReadContext& c, I& out)
{
    if constexpr (std::is_signed_v<I>) {
        std::int64_t v;
        if (!c.readInt(v)) return false;
        if (v < std::numeric_limits<I>::min() || v > std::numeric_limits<I>::max())
            return c.fail(IOMessages::Malformed, "number out of range"), false;
        out = static_cast<I>(v);
    } else {
        std::uint64_t v;
        if (!c.readUInt(v)) return false;
        if (v > std::numeric_limits<I>::max()) return c.fail(IOMessages::Malformed, "number out of range"), false;
        out = static_cast<I>(v);
    }
    return true;
}
inline bool readOne(ReadContext& c, int& v) { return readInteger(c, v); }
inline bool readOne(ReadContext& c, unsigned int& v) { return readInteger(c, v); }
inline bool readOne(ReadContext& c, unsigned char& v) { return readInteger(c, v); }
inline bool readOne(ReadContext& c, std::int64_t& v) { return readInteger(c, v); }
inline bool readOne(ReadContext& c, std::uint64_t& v) { return readInteger(c, v); }
inline bool readOne(ReadContext& c, double& v) { return c.readDouble(v); }
inline bool readOne(ReadContext& c, bool& v) { return c.readBool(v); }
inline bool readOne(ReadContext& c, Vek_1_1::String& v) { return c.readString(v); }
inline bool readOne(ReadContext& c, Uuid& v)
{
    std::string w;
    if (!c.readWord(w)) return false;
    if (!v.fromStr(Vek_1_1::String(w))) return c.fail(IOMessages::Malformed, "bad Uuid text '" + w + "'"), false;
    return true;
}
template <class T> bool readOne(ReadContext& c, Vek_1_1::SVec2d<T>& v) { return readOne(c, v.x) && readOne(c, v.y); }
template <class T> bool readOne(ReadContext& c, Vek_1_1::Vec3d<T>& v)
{
    return readOne(c, v.x) && readOne(c, v.y) && readOne(c, v.z);
}
inline bool readOne(ReadContext& c, Vek_1_1::Mat4d<double>& m)
{
    for (std::size_t i = 0; i < 16; ++i)
        if (!c.readDouble(m[i])) return false;
    return true;
}
template <class T> bool readOne(ReadContext& c, std::vector<T>& v)
{
    std::uint64_t n;
    if (!c.readUInt(n)) return false;
    std::vector<T> result;
    // The count is not trusted for the allocation: grow while reading.
    for (std::uint64_t i = 0; i < n; ++i) {
        T e{};
        if (!readOne(c, e)) return false;
        result.push_back(std::move(e));
    }
    v = std::move(result);
    return true;
}
} // namespace detail

template <class T> struct AttrValueTraits;

#define TAM_SCALAR_TRAITS(Type, Code)                                                             \
    template <> struct AttrValueTraits<Type> {                                                    \
        using V = Type;                                                                           \
        static constexpr std::uint32_t code = Code;                                               \
        static bool isZero(const V& v) { return v == V{}; }                                       \
        static bool equal(const Type& a, const Type& b) { return a == b; }                        \
        static Vek_1_1::String toText(const Type& v) { return Vek_1_1::toText(v); }               \
        static bool fromText(const Vek_1_1::String& s, Type& v) { return Vek_1_1::fromText(s.view(), v); } \
    };
TAM_SCALAR_TRAITS(int, AttrType::Int32)
TAM_SCALAR_TRAITS(unsigned int, AttrType::UInt32)
TAM_SCALAR_TRAITS(unsigned char, AttrType::UInt8)
TAM_SCALAR_TRAITS(std::int64_t, AttrType::Int64)
TAM_SCALAR_TRAITS(std::uint64_t, AttrType::UInt64)
TAM_SCALAR_TRAITS(bool, AttrType::Bool)
TAM_SCALAR_TRAITS(Vek_1_1::Vec3d<double>, AttrType::Vec3d)
TAM_SCALAR_TRAITS(Vek_1_1::Mat4d<double>, AttrType::Mat4d)
#undef TAM_SCALAR_TRAITS

template <> struct AttrValueTraits<double> {
    static constexpr std::uint32_t code = AttrType::Double;
    static bool isZero(double v) { return v == 0.0 && !std::signbit(v); }
    static bool equal(double a, double b) { return detail::sameDouble(a, b); }
    static Vek_1_1::String toText(double v) { return Vek_1_1::toText(v); }
    static bool fromText(const Vek_1_1::String& s, double& v) { return Vek_1_1::fromText(s.view(), v); }
};

template <> struct AttrValueTraits<Vek_1_1::String> {
    static constexpr std::uint32_t code = AttrType::String;
    static bool isZero(const Vek_1_1::String& v) { return v.isNull(); }
    static bool equal(const Vek_1_1::String& a, const Vek_1_1::String& b) { return a == b && a.isNull() == b.isNull(); }
    static Vek_1_1::String toText(const Vek_1_1::String& v) { return v; }
    static bool fromText(const Vek_1_1::String& s, Vek_1_1::String& v) { v = s; return true; }
};

template <> struct AttrValueTraits<Uuid> {
    static constexpr std::uint32_t code = AttrType::Uuid;
    static bool isZero(const Uuid& v) { return v.empty(); }
    static bool equal(const Uuid& a, const Uuid& b) { return a == b; }
    static Vek_1_1::String toText(const Uuid& v) { return v.str(); }
    static bool fromText(const Vek_1_1::String& s, Uuid& v) { return v.fromStr(s); }
};

// 2-D points and lists of 2-D and 3-D points. Two coordinates are equal when
// neither is less than the other (so -0 equals 0 and NaN equals NaN); a point
// is zero when both coordinates equal 0 (a NaN coordinate is kept, never
// taken for the zero point). Text forms:
//   point  "x y "                      (each coordinate followed by a blank)
//   list   "{ x y z  x y z  } "        (per point one blank, then each
//                                       coordinate followed by a blank; an
//                                       empty list is "{ } ")
// A list is read by dropping its first character (the brace), then points of
// two or three numbers up to a closing brace or the end of the text; text that
// does not read as numbers is refused and the value stays as it was.
namespace detail {
template <class P> constexpr std::size_t pointDims() { return std::is_same_v<P, Vek_1_1::SVec2d<double>> ? 2 : 3; }
template <class P>
bool samePoint(const P& a, const P& b)
{
    for (std::size_t i = 0; i < pointDims<P>(); ++i)
        if (!sameDouble(a[i], b[i])) return false;
    return true;
}
template <class P>
void appendPointText(std::wstring& s, const P& p)
{
    for (std::size_t i = 0; i < pointDims<P>(); ++i) s += Vek_1_1::toText(p[i]).wstr() + L" ";
}
} // namespace detail

template <> struct AttrValueTraits<Vek_1_1::SVec2d<double>> {
    using V = Vek_1_1::SVec2d<double>;
    static constexpr std::uint32_t code = AttrType::SVec2d;
    static bool isZero(const V& v) { return v.x == 0.0 && v.y == 0.0; }
    static bool equal(const V& a, const V& b) { return detail::samePoint(a, b); }
    static Vek_1_1::String toText(const V& v)
    {
        std::wstring s;
        detail::appendPointText(s, v);
        return Vek_1_1::String(std::move(s));
    }
    static bool fromText(const Vek_1_1::String& s, V& v) { return Vek_1_1::fromText(s.view(), v); }
};

bool pointListFromText(const Vek_1_1::String& s, std::vector<Vek_1_1::Vec3d<double>>& v);
bool pointListFromText(const Vek_1_1::String& s, std::vector<Vek_1_1::SVec2d<double>>& v);

template <class P, std::uint32_t Code>
struct AttrPointListTraits {
    static constexpr std::uint32_t code = Code;
    static bool isZero(const std::vector<P>& v) { return v.empty(); }
    static bool equal(const std::vector<P>& a, const std::vector<P>& b)
    {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!detail::samePoint(a[i], b[i])) return false;
        return true;
    }
    static Vek_1_1::String toText(const std::vector<P>& v)
    {
        std::wstring s = L"{";
        for (const P& p : v) {
            s += L" ";
            detail::appendPointText(s, p);
        }
        s += L" } ";
        return Vek_1_1::String(std::move(s));
    }
    static bool fromText(const Vek_1_1::String& s, std::vector<P>& v) { return pointListFromText(s, v); }
};

// Lists: text form "count e1 e2 ..." with each element's components.
template <class E, std::uint32_t Code>
struct AttrListTraits {
    static constexpr std::uint32_t code = Code;
    static bool isZero(const std::vector<E>& v) { return v.empty(); }
    static bool equal(const std::vector<E>& a, const std::vector<E>& b)
    {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!AttrValueTraits<E>::equal(a[i], b[i])) return false;
        return true;
    }
    static Vek_1_1::String toText(const std::vector<E>& v)
    {
        std::wstring s = std::to_wstring(v.size());
        for (const E& e : v) s += L" " + AttrValueTraits<E>::toText(e).wstr();
        return Vek_1_1::String(std::move(s));
    }
    static bool fromText(const Vek_1_1::String& s, std::vector<E>& v);
};
template <> struct AttrValueTraits<std::vector<double>> : AttrListTraits<double, AttrType::DoubleList> {};
template <> struct AttrValueTraits<std::vector<Vek_1_1::Vec3d<double>>>
    : AttrPointListTraits<Vek_1_1::Vec3d<double>, AttrType::Vec3dList> {};
template <> struct AttrValueTraits<std::vector<Vek_1_1::SVec2d<double>>>
    : AttrPointListTraits<Vek_1_1::SVec2d<double>, AttrType::SVec2dList> {};
template <> struct AttrValueTraits<std::vector<std::int32_t>> : AttrListTraits<std::int32_t, AttrType::Int32List> {};
template <> struct AttrValueTraits<std::vector<std::int64_t>> : AttrListTraits<std::int64_t, AttrType::Int64List> {};
template <> struct AttrValueTraits<std::vector<Vek_1_1::Mat4d<double>>>
    : AttrListTraits<Vek_1_1::Mat4d<double>, AttrType::Mat4dList> {};

// A list of texts: its text form is its format-1 value (the count, then each
// text quoted), so that texts with blanks come back whole.
bool listFromText(const Vek_1_1::String& s, std::vector<Vek_1_1::String>& v);
Vek_1_1::String listToText(const std::vector<Vek_1_1::String>& v);
template <> struct AttrValueTraits<std::vector<Vek_1_1::String>> {
    static constexpr std::uint32_t code = AttrType::StringList;
    static bool isZero(const std::vector<Vek_1_1::String>& v) { return v.empty(); }
    static bool equal(const std::vector<Vek_1_1::String>& a, const std::vector<Vek_1_1::String>& b)
    {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!AttrValueTraits<Vek_1_1::String>::equal(a[i], b[i])) return false;
        return true;
    }
    static Vek_1_1::String toText(const std::vector<Vek_1_1::String>& v) { return listToText(v); }
    static bool fromText(const Vek_1_1::String& s, std::vector<Vek_1_1::String>& v) { return listFromText(s, v); }
};

// Parses a list from its text form by reading it as a format-1 value.
bool listFromText(const Vek_1_1::String& s, std::vector<double>& v);
bool listFromText(const Vek_1_1::String& s, std::vector<std::int32_t>& v);
bool listFromText(const Vek_1_1::String& s, std::vector<std::int64_t>& v);
bool listFromText(const Vek_1_1::String& s, std::vector<Vek_1_1::Mat4d<double>>& v);

template <class E, std::uint32_t Code>
bool AttrListTraits<E, Code>::fromText(const Vek_1_1::String& s, std::vector<E>& v)
{
    return listFromText(s, v);
}

} // namespace Tamv6m2p4i30t0
