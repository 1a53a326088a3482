// The catalog of the plug-in's options: every option some part of the plug-in
// reads by name, with its value type, its one default and the values it may
// take, beside the declared options of OptionsTable.h.
//
// A read names its option through an OptionKey, made from the name at compile
// time: a name that is in neither the catalog nor the declared table, or an
// option asked for as another type than its own, stops the build. The default
// of a read is the catalog's (the declared option's default for a declared
// one); no call site gives its own.
//
// Names are matched exactly, as the option store keeps them.
#pragma once

#include "src/Base/OptionsTable.h"

#include "VekBase/String.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

namespace OptionCatalog {

// The value types of options; named as the type codes of the declared table.
enum class ValueType : std::uint8_t { Bool, Int32, UInt32, Double, String, Uuid };

inline constexpr double kNoLimit = std::numeric_limits<double>::infinity();
inline constexpr int kIntMin = std::numeric_limits<int>::min();
inline constexpr int kIntMax = std::numeric_limits<int>::max();
inline constexpr unsigned kUIntMax = std::numeric_limits<unsigned>::max();

// One named option. A bool or number option keeps its default in `number`
// (exact for every int) and its range in [min, max]; a String option keeps
// its default in `text`.
struct Entry {
    const wchar_t* name;
    ValueType type;
    double number;
    const wchar_t* text;
    double min;
    double max;
};

// One declared option: its name, type and token (its default is the table's).
struct DeclaredEntry {
    const wchar_t* name;
    ValueType type;
    std::uint32_t token;
};

// How the rows of the catalog are written.
namespace rows {
constexpr Entry flag(const wchar_t* name, bool value) { return {name, ValueType::Bool, value ? 1.0 : 0.0, nullptr, 0.0, 1.0}; }
constexpr Entry integer(const wchar_t* name, int value, double min = kIntMin, double max = kIntMax)
{
    return {name, ValueType::Int32, static_cast<double>(value), nullptr, min, max};
}
constexpr Entry uinteger(const wchar_t* name, unsigned value, double min = 0.0, double max = kUIntMax)
{
    return {name, ValueType::UInt32, static_cast<double>(value), nullptr, min, max};
}
constexpr Entry real(const wchar_t* name, double value, double min = -kNoLimit, double max = kNoLimit)
{
    return {name, ValueType::Double, value, nullptr, min, max};
}
constexpr Entry text(const wchar_t* name, const wchar_t* value) { return {name, ValueType::String, 0.0, value, 0.0, 0.0}; }
} // namespace rows

} // namespace OptionCatalog

#include "src/Base/OptionCatalogTable.h"

namespace OptionCatalog {

#define KYR_DECLARED_ENTRY(token, name, Type, code, flags, def) DeclaredEntry{L"" #name, ValueType::code, token},
inline constexpr DeclaredEntry kDeclared[] = {KYR_DECLARED_OPTIONS(KYR_DECLARED_ENTRY)};
#undef KYR_DECLARED_ENTRY

inline constexpr std::size_t kNamedCount = std::size(kNamed);
inline constexpr std::size_t kNotFound = std::numeric_limits<std::size_t>::max();

constexpr bool sameName(std::wstring_view a, std::wstring_view b) { return a == b; }

constexpr std::size_t namedIndex(std::wstring_view name)
{
    for (std::size_t i = 0; i < kNamedCount; ++i)
        if (sameName(kNamed[i].name, name)) return i;
    return kNotFound;
}

constexpr std::size_t declaredIndex(std::wstring_view name)
{
    for (std::size_t i = 0; i < std::size(kDeclared); ++i)
        if (sameName(kDeclared[i].name, name)) return i;
    return kNotFound;
}

// The named option `name`; null when the catalog has none of that name.
constexpr const Entry* find(std::wstring_view name)
{
    const std::size_t i = namedIndex(name);
    return i == kNotFound ? nullptr : &kNamed[i];
}

template <class T>
constexpr bool isOptionType = std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, unsigned> ||
                              std::is_same_v<T, double> || std::is_same_v<T, Vek_1_1::String>;

template <class T>
    requires isOptionType<T>
constexpr ValueType valueTypeOf()
{
    if constexpr (std::is_same_v<T, bool>) return ValueType::Bool;
    else if constexpr (std::is_same_v<T, int>) return ValueType::Int32;
    else if constexpr (std::is_same_v<T, unsigned>) return ValueType::UInt32;
    else if constexpr (std::is_same_v<T, double>) return ValueType::Double;
    else return ValueType::String;
}

// Not constant expressions: reached while a key is made, they stop the build
// and name the fault.
void optionNameNotInCatalog();
void optionReadAsAnotherType();

} // namespace OptionCatalog

// An option of value type T, named at compile time.
template <class T>
    requires OptionCatalog::isOptionType<T>
class OptionKey {
public:
    consteval OptionKey(const wchar_t* name) : m_declared(false), m_index(0)
    {
        using namespace OptionCatalog;
        const std::size_t named = namedIndex(name);
        const std::size_t declared = declaredIndex(name);
        if (named == kNotFound && declared == kNotFound) optionNameNotInCatalog();
        const ValueType type = named != kNotFound ? kNamed[named].type : kDeclared[declared].type;
        if (type != valueTypeOf<T>()) optionReadAsAnotherType();
        m_declared = named == kNotFound;
        m_index = m_declared ? declared : named;
    }

    constexpr const wchar_t* name() const
    {
        return m_declared ? OptionCatalog::kDeclared[m_index].name : OptionCatalog::kNamed[m_index].name;
    }
    constexpr bool declared() const { return m_declared; }
    // The catalog row of a named option.
    constexpr const OptionCatalog::Entry& entry() const { return OptionCatalog::kNamed[m_index]; }
    // The token of a declared option.
    constexpr std::uint32_t token() const { return OptionCatalog::kDeclared[m_index].token; }

private:
    bool m_declared;
    std::size_t m_index;
};
