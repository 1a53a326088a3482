/*
 * Translates action numbers to texts and back, and names layers by number. key looks in a fixed
 * table first and otherwise builds "Tam:Action" plus the number; token reverses both forms and
 * returns ~0u for text it does not recognise.
 */
#include "TamLib/HostValues.h"

#include <cstring>
#include <cwchar>
#include <map>
#include <mutex>
#include <string>

namespace Tamv6m2p4i30t0 {

namespace {
struct ActionName {
    unsigned number;
    const wchar_t* text;
};
constexpr ActionName kActions[] = {
    {0, L"Tam:Remove"},         {6, L"Tam:Select"},          {10, L"Tam:Activate"},
    {13, L"Tam:Properties"},    {15, L"Tam:Update"},         {17, L"Tam:Show"},
    {18, L"Tam:OpenView"},      {30, L"Tam:Changed"},        {31, L"Tam:ChildChanged"},
    {33, L"Tam:Display3D"},     {40, L"Tam:ContextAdded"},   {50, L"Tam:OpenViewReuse"},
    {129, L"Tam:PictureUpdated"}, {130, L"Tam:Refresh"},     {158, L"Tam:Event"},
};

// Texts of numbers without a name are built once and kept.
const wchar_t* generated(unsigned n)
{
    static std::mutex mutex;
    // Map nodes do not move when others are inserted, so pointers handed out earlier stay valid as
    // the table grows.
    static std::map<unsigned, std::wstring> texts;
    std::lock_guard lock(mutex);
    auto [it, inserted] = texts.try_emplace(n, L"Tam:Action" + std::to_wstring(n));
    return it->second.c_str();
}
} // namespace

const wchar_t* AttrStrings::key(unsigned n)
{
    for (const auto& a : kActions)
        if (a.number == n) return a.text;
    return generated(n);
}

unsigned AttrStrings::token(const wchar_t* text)
{
    if (!text) return ~0u;
    for (const auto& a : kActions)
        if (std::wcscmp(a.text, text) == 0) return a.number;
    const wchar_t* prefix = L"Tam:Action";
    const std::size_t n = std::wcslen(prefix);
    // A bare prefix without digits is refused.
    if (std::wcsncmp(text, prefix, n) == 0 && text[n] != 0) {
        unsigned v = 0;
        for (const wchar_t* p = text + n; *p; ++p) {
            // The limit is tested before each multiplication, so v reaches at most 100000 * 10 + 9
            // and cannot overflow. "Tam:Action12" passes through 1 to 12, while "Tam:Action1x"
            // gives ~0u.
            if (*p < L'0' || *p > L'9' || v > 100000) return ~0u;
            v = v * 10 + static_cast<unsigned>(*p - L'0');
        }
        return v;
    }
    return ~0u;
}

// Several numbers share the text "Layer", so a name cannot be turned back into its number.
const wchar_t* ObjNames::key(unsigned n)
{
    switch (n) {
    case 0: return L"Default";
    case 7: return L"Scans";
    case 10: return L"Lines";
    case 18: return L"Markers";
    default: return L"Layer";
    }
}

} // namespace Tamv6m2p4i30t0
