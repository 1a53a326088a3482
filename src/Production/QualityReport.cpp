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

String nextEntryName(const Tamv6m2p4i30t0::AttrContainer& parent, const String& base)
{
    String name = base;
    while (parent.getField(name)) {
        std::wstring text(name.view());
        std::size_t digits = text.size();
        while (digits > 0 && std::iswdigit(text[digits - 1])) --digits;
        if (digits == text.size() || text.size() - digits > 9)
            text += L"1";
        else
            text = text.substr(0, digits) + std::to_wstring(std::stoll(text.substr(digits)) + 1);
        name = String(text);
    }
    return name;
}

ReportContainer addEntry(const ReportContainer& parent, const String& base)
{
    if (!parent) return ReportContainer();
    return VgCalibrationReport::createAndAddSubContainer(parent, nextEntryName(*parent, base));
}

} // namespace Production
