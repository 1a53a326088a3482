#include "src/Production/QualityReport.h"

#include <cwctype>
#include <string>

using Vek_1_1::String;

namespace Production {

ReportContainer reportRoot()
{
    const Vek_1_1::SmartPtr<VgCalibrationReport> service = VgCalibrationReport::getService();
    return service ? ReportContainer(service.get()) : ReportContainer();
}

namespace {

// A name split into the text before its trailing digits and their value;
// a name without digits (or with more than 9) counts from 0 with "1" next.
struct NumberedName {
    std::wstring prefix;
    long long number = 0;

    explicit NumberedName(const String& name)
    {
        const std::wstring text(name.view());
        std::size_t digits = text.size();
        while (digits > 0 && std::iswdigit(text[digits - 1])) --digits;
        if (digits == text.size() || text.size() - digits > 9) {
            prefix = text;
        } else {
            prefix = text.substr(0, digits);
            number = std::stoll(text.substr(digits));
        }
    }
    String after(long long steps) const { return String(prefix + std::to_wstring(number + steps)); }
};

} // namespace

// The numbers are handed out in order, so the taken ones form a run from
// `base` on: its end is found by doubling the step, then halving it, in
// O(log n) look-ups (probing one name after another made a report of n
// entries cost n^2 look-ups). Whatever the run, the answer is a free name.
String nextEntryName(const Tamv6m2p4i30t0::AttrContainer& parent, const String& base)
{
    if (!parent.getField(base)) return base;
    const NumberedName name(base);
    long long taken = 0;  // steps known taken (0: base itself)
    long long free = 1;   // steps to try
    while (parent.getField(name.after(free))) {
        taken = free;
        free *= 2;
    }
    while (free - taken > 1) {
        const long long middle = taken + (free - taken) / 2;
        if (parent.getField(name.after(middle)))
            taken = middle;
        else
            free = middle;
    }
    return name.after(free);
}

ReportContainer addEntry(const ReportContainer& parent, const String& base)
{
    if (!parent) return ReportContainer();
    return VgCalibrationReport::createAndAddSubContainer(parent, nextEntryName(*parent, base));
}

} // namespace Production
