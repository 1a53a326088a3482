/*
 * Starts from the struct's default tolerances and overwrites each one whose key the container
 * holds.
 */
#include "src/Production/QualityTolerances.h"

#include "TamLib/Attr.h"

namespace Production {

namespace {

// T is deduced from the member passed in, so the member's type selects the attribute type looked
// up. An int stored under maxRMSPlane is not found by the double lookup, and 0.001 stays.
template <class T>
void take(const Tamv6m2p4i30t0::AttrContainer& file, const wchar_t* key, T& value)
{
    if (const auto* a = file.findAttr<Tamv6m2p4i30t0::Attr<T>>(Vek_1_1::String(key))) value = a->value();
}

} // namespace

QualityTolerances QualityTolerances::fromContainer(const Tamv6m2p4i30t0::AttrContainer& file)
{
    QualityTolerances t;
    take(file, L"maxDistErrorCertificate", t.maxDistErrorCertificate);
    take(file, L"maxDistErrorOVXCertificate", t.maxDistErrorOVXCertificate);
    take(file, L"maxDistError", t.maxDistError);
    take(file, L"maxDistErrorOVX", t.maxDistErrorOVX);
    take(file, L"markerMaxAccuracy", t.markerMaxAccuracy);
    take(file, L"minFrames", t.minFrames);
    take(file, L"maxFrames", t.maxFrames);
    take(file, L"maxRMSPlane", t.maxRMSPlane);
    take(file, L"pointsCountMin", t.pointsCountMin);
    return t;
}

} // namespace Production
