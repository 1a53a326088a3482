/*
 * Tells whether a name belongs to the option catalog by comparing lowered copies of the name and
 * of the catalog rows.
 */
#include "src/Base/OptionKeys.h"

#include "src/Base/OptionCatalog.h"

#include <algorithm>
#include <cwctype>
#include <iterator>
#include <string>

namespace OptionKeys {

namespace {

std::wstring lowered(std::wstring_view text)
{
    std::wstring out(text);
    for (wchar_t& c : out) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return out;
}

} // namespace

bool isNamedOption(const Vek_1_1::String& name)
{
    // The key is lowered once; rows are lowered during the scan, which ends at the first match.
    const std::wstring key = lowered(name.view());
    return std::any_of(std::begin(OptionCatalog::kNamed), std::end(OptionCatalog::kNamed),
                       [&](const OptionCatalog::Entry& known) { return lowered(known.name) == key; });
}

} // namespace OptionKeys
