/*
 * Reads window positions as doubles whether the store holds them as int or double, using one
 * shared type check. The two readers differ for a missing option: one goes through the creating
 * read, the other leaves the store untouched.
 */
#include "src/Projector/ProjectorOptions.h"

#include <optional>

#include "src/Base/AttrAccess.h"

namespace Kyr::Projector {

namespace {

// The number an int or double attribute holds; nullopt for any other type.
std::optional<double> numberOf(const Tam::Attribute& a)
{
    if (auto* d = dynamic_cast<const Tam::Attr<double>*>(&a))
        return d->value();
    if (auto* i = dynamic_cast<const Tam::Attr<int>*>(&a))
        return i->value();
    return std::nullopt;
}

} // namespace

double windowPosition(Tam::AttrContainer& options, const wchar_t* name, int fallback)
{
    // An attribute of another type stops here with the fallback and is not replaced.
    if (const Tam::Attribute* a = options.findAttribute(Vek_1_1::String(name)))
        return numberOf(*a).value_or(fallback);
    return getOptionByName<int>(options, Vek_1_1::String(name), fallback);
}

double storedWindowPosition(const Tam::AttrContainer& options, const wchar_t* name)
{
    const Tam::Attribute* a = options.findAttribute(Vek_1_1::String(name));
    return a ? numberOf(*a).value_or(0.0) : 0.0;
}

} // namespace Kyr::Projector
