#include "src/Plugin/KyrObjectFactory.h"

#include "TamLib/Attr.h"

#include <cstdint>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace {

// Classes are matched by their registered records, so the factory does not
// depend on the classes' code; a class nobody registered matches nothing.
bool isOfClass(const Tam::Object& object, const wchar_t* className)
{
    const Vek_1_1::TamClass* cls = Vek_1_1::TamClass::find(String(className));
    return cls && object.isKindOf(cls);
}

// The object's "flags" attribute, read without a lock; 0 when missing.
std::uint32_t flagsOf(const Tam::Object& object)
{
    const Tam::Attribute* a = object.findAttribute(String(L"flags"));
    if (!a) return 0;
    if (auto* u = dynamic_cast<const Tam::Attr<std::uint32_t>*>(a)) return u->value();
    if (auto* i = dynamic_cast<const Tam::Attr<int>*>(a)) return static_cast<std::uint32_t>(i->value());
    std::uint32_t v = 0;
    return Tam::AttrValueTraits<std::uint32_t>::fromText(a->getValueAsString(), v) ? v : 0;
}

void describeSequence(std::uint32_t flags, Vek_1_1::SVec3d<int>& desc)
{
    static const struct {
        std::uint32_t bit;
        int image;
    } kStates[] = {
        {0x100000, 62},  // stray points removed
        {0x80000, 61},   // colour smoothed
        {0x40000, 60},   // registered
        {0x400000, 59},  // ring markers detected
        {0x20000, 58},   // replayed
        {0x10000, 57},   // captured
    };
    desc.x = 56;
    for (const auto& s : kStates)
        if (flags & s.bit) {
            desc.x = s.image;
            if (s.bit == 0x10000) desc.y = (flags & 0x2000) ? 15 : 14;
            break;
        }
    if (desc.y != 14 && desc.y != 15 && (flags & 0x1000)) desc.y = 15;
}

int frameOverlay(std::uint32_t flags)
{
    const bool key = flags & 0x20;
    if (flags & 0x1000) return key ? 11 : 12;
    if (flags & 0xF00) return key ? 13 : 14;
    return -1;
}

} // namespace

Vek_1_1::SVec3d<int> KyrObjectFactory::getImageDesc(const Tam::Object* object) const
{
    Vek_1_1::SVec3d<int> desc = ObjectFactory::getImageDesc(object);
    if (!object) return desc;
    if (isOfClass(*object, L"Sequence"))
        describeSequence(flagsOf(*object), desc);
    else if (isOfClass(*object, L"SequenceScan"))
        desc.y = 12;
    else if (isOfClass(*object, L"Frame"))
        desc.y = frameOverlay(flagsOf(*object));
    else
        desc.x = -1;
    return desc;
}
