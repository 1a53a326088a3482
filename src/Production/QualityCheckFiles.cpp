/*
 * Checks the two inputs of a quality check, a marker distance file and a set of tolerances, before
 * they are used. Both checks answer with an empty String when the input is usable and otherwise
 * with a message naming the file, the reason and, where known, the line; the first problem found
 * ends the check. The marker file is read line by line, each data row being tested alone and then
 * against the pairs seen so far. The tolerances are tested through tables of keys and member
 * pointers, and the file is searched again only to find the line for a message.
 */
#include "src/Production/QualityCheckFiles.h"

#include "src/Base/VgLogging.h"
#include "src/Views/MarkerDistance.h"

#include "TamLib/Attr.h"
#include "VekBase/Format.h"

#include <cmath>
#include <cwchar>
#include <cwctype>
#include <fstream>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

using Vek_1_1::String;

namespace Production {

namespace {

constexpr std::size_t kMaxName = 63;

bool blank(wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; }

std::wstring trimmed(std::wstring_view text)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return std::wstring(text.substr(begin, end - begin));
}

// The fields of a row: split at ";" when the line holds one, else at blanks.
std::vector<std::wstring> rowFields(const std::wstring& line)
{
    // A single ";" anywhere decides for the whole line: "A;B;1.5" and "A B 1.5" give the same
    // three fields, while "A B;1.5" has only two.
    return Tamv6m2p4i30t0::MarkerDistance::rowFields(line, line.find(L';') != std::wstring::npos, std::wstring::npos);
}

std::optional<double> number(const std::wstring& text)
{
    if (text.empty()) return std::nullopt;
    wchar_t* end = nullptr;
    const double v = std::wcstod(text.c_str(), &end);
    // The whole text has to be used up, so "1.5m" is no number. wcstod also accepts "inf" and
    // "nan", which is why the callers test for finite values themselves.
    if (end == text.c_str() || *end != L'\0') return std::nullopt;
    return v;
}

String nameRefusal(const std::wstring& name, const wchar_t* which)
{
    if (name.empty()) return String::format(L"the %ls marker name is empty", which);
    if (name.size() > kMaxName)
        return String::format(L"the %ls marker name is longer than %d characters", which, static_cast<int>(kMaxName));
    for (const wchar_t c : name) {
        // A control character (a NUL cuts the name short where it is kept) is no part of a marker name.
        if (std::iswcntrl(static_cast<wint_t>(c)) || c == L'\0')
            return String::format(L"the %ls marker name holds the control character 0x%X", which, static_cast<unsigned>(c));
        // A tab is a control character as well and is reported by the test above; a plain space
        // gets here. A name such as "M 1" would fall into two fields in a row split at blanks.
        if (blank(c)) return String::format(L"the %ls marker name \"%ls\" holds a blank", which, name.c_str());
    }
    return String();
}

// Empty when the row is one the check can use; else why not.
String rowRefusal(const std::wstring& line)
{
    const std::vector<std::wstring> fields = rowFields(line);
    if (fields.size() < 3)
        return String(L"not a row of two marker names and a nominal distance (\"") + String(line) + String(L"\")");
    if (fields.size() > 4) return String::format(L"%d fields, a row has at most 4", static_cast<int>(fields.size()));
    for (const auto& [index, which] : {std::pair{0, L"first"}, std::pair{1, L"second"}})
        if (String why = nameRefusal(fields[static_cast<std::size_t>(index)], which); !why.isEmpty()) return why;
    // Both names have passed nameRefusal by now, so two equal names are a real pairing and not two
    // empty fields.
    if (fields[0] == fields[1]) return String(L"the marker ") + String(fields[0]) + String(L" is paired with itself");
    const std::optional<double> nominal = number(fields[2]);
    if (!nominal) return String(L"the nominal distance \"") + String(fields[2]) + String(L"\" is not a number");
    if (!std::isfinite(*nominal)) return String(L"the nominal distance ") + String(fields[2]) + String(L" is not finite");
    if (!(*nominal > 0.0 && *nominal <= kMaxNominal))
        return String::format(L"the nominal distance %ls m is not above 0 and at most %g m", fields[2].c_str(), kMaxNominal);
    // The actual distance is optional, and an empty fourth field counts as not given. It only has
    // to be finite; unlike the nominal distance it has no range.
    if (fields.size() == 4 && !fields[3].empty()) {
        const std::optional<double> actual = number(fields[3]);
        if (!actual || !std::isfinite(*actual))
            return String(L"the actual distance \"") + String(fields[3]) + String(L"\" is not a finite number");
    }
    return String();
}

// Puts the smaller name first, so "A;B;1.5" and "B;A;1.5" share the key of A and B. The line must
// have passed rowRefusal: that guarantees the two fields, and names without control characters, so
// the separating line feed cannot be part of a name.
std::wstring pairKey(const std::wstring& line)
{
    const std::vector<std::wstring> fields = rowFields(line);
    const bool ordered = fields[0] < fields[1];
    return (ordered ? fields[0] : fields[1]) + L'\n' + (ordered ? fields[1] : fields[0]);
}

} // namespace

String listedNames(const std::vector<String>& names)
{
    constexpr std::size_t kShown = 10;
    String text;
    for (std::size_t i = 0; i < names.size() && i < kShown; ++i) text += (i ? String(L", ") : String()) + names[i];
    // Twelve names give the first ten followed by " and 2 more".
    if (names.size() > kShown) text += String::format(L" and %d more", static_cast<int>(names.size() - kShown));
    return text;
}

String fileMessage(const wchar_t* what, const std::filesystem::path& file, int line, const String& why)
{
    String text = String(what) + String(L" ") + String(file.wstring());
    // Line numbers start at 1; 0 stands for no particular line and is left out of the message.
    if (line > 0) text += String::format(L" line %d", line);
    return text + String(L": ") + why;
}

// On a refusal, rows holds the number of rows accepted before the problem, so it is the file's
// total only when the result is empty.
String markerFileRefusal(const std::filesystem::path& file, std::size_t& rows)
{
    rows = 0;
    const auto refuse = [&file](int line, const String& why) { return fileMessage(L"Marker file", file, line, why); };
    std::ifstream in(file, std::ios::binary);
    std::error_code ec;
    // On some platforms a directory can be opened as a stream, so a successful open is not enough.
    if (!in || std::filesystem::is_directory(file, ec)) return refuse(0, String(L"cannot be read"));
    std::unordered_map<std::wstring, int> pairs;  // pair -> its line
    std::string raw;
    int lineNumber = 0;
    while (std::getline(in, raw)) {
        ++lineNumber;
        // getline sets the end-of-file state only when it runs out of input before finding a line
        // feed, so this tells whether the line was terminated.
        const bool ended = !in.eof();
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::wstring line = Vek_1_1::utf8ToWide(raw);
        if (trimmed(line).empty()) continue;
        // A cut row can still look valid: "A;B;1.2534" cut to "A;B;1.25" parses well but gives
        // another distance. Only a blank remainder may lack the line end; a comment line may not.
        if (!ended) return refuse(lineNumber, String(L"the line has no line end: the file is cut short"));
        // Only a "#" in the first column makes a comment; after a leading blank the line is
        // checked as a row. The line is not empty here, so reading its first character is valid.
        if (line[0] == L'#') continue;
        if (line.size() > kMaxRowLength)
            return refuse(lineNumber, String::format(L"the line is longer than %d characters", static_cast<int>(kMaxRowLength)));
        if (const String why = rowRefusal(line); !why.isEmpty()) return refuse(lineNumber, why);
        // emplace keeps the existing entry for a repeated pair, so at->second is the line where
        // the pair was first given.
        const auto [at, added] = pairs.emplace(pairKey(line), lineNumber);
        if (!added) return refuse(lineNumber, String::format(L"the pair of line %d is given again", at->second));
        ++rows;
    }
    // getline ends the loop both at the end of the file and on a read error; without this test a
    // partly read file would pass as complete.
    if (in.bad()) return refuse(lineNumber, String(L"cannot be read"));
    if (rows == 0) return refuse(0, String(L"defines no marker distance"));
    return String();
}

// A plain text search for the first whole-word occurrence, so a mention in other text counts too.
// It returns 0 when the key is absent or the file cannot be opened, and fileMessage then names no
// line.
int lineOfKey(const std::filesystem::path& file, std::string_view key)
{
    std::ifstream in(file, std::ios::binary);
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        for (std::size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
            const std::size_t end = at + key.size();
            // Whole words matter because some keys begin others: "maxDistError" must not match
            // inside "maxDistErrorOVX".
            if ((at == 0 || !word(line[at - 1])) && (end == line.size() || !word(line[end]))) return n;
        }
    return 0;
}

namespace {

struct LengthLimit {
    const char* key;
    double QualityTolerances::*value;
    bool mayBeOff;  // 0 or less switches the tests off
};
// Tested in this order, so with several bad values the topmost is the one reported. A new length
// needs only a row here.
constexpr LengthLimit kLengths[] = {
    {"maxDistErrorCertificate", &QualityTolerances::maxDistErrorCertificate, false},
    {"maxDistErrorOVXCertificate", &QualityTolerances::maxDistErrorOVXCertificate, false},
    {"maxDistError", &QualityTolerances::maxDistError, false},
    {"maxDistErrorOVX", &QualityTolerances::maxDistErrorOVX, true},
    {"markerMaxAccuracy", &QualityTolerances::markerMaxAccuracy, false},
    {"maxRMSPlane", &QualityTolerances::maxRMSPlane, false},
};
struct CountLimit {
    const char* key;
    int QualityTolerances::*value;
};
constexpr CountLimit kCounts[] = {
    {"minFrames", &QualityTolerances::minFrames},
    {"maxFrames", &QualityTolerances::maxFrames},
    {"pointsCountMin", &QualityTolerances::pointsCountMin},
};

// Only logs and never refuses. A key that is absent passes silently; one that is present but not
// held as an Attr of T gets the message.
template <class T>
void logMistyped(const Tamv6m2p4i30t0::AttrContainer& container, const std::filesystem::path& file, const char* key,
                 const wchar_t* expected)
{
    const String name = String::fromUtf8(key);
    if (!container.findAttribute(name) || container.findAttr<Tamv6m2p4i30t0::Attr<T>>(name)) return;
    const String text = fileMessage(L"Tolerance file", file, lineOfKey(file, key),
                                    String(L"\"") + name + String(L"\" is not ") + String(expected) +
                                        String(L"; its default is used"));
    KYR_LOG(1, L"%ls", text.c_str());
}

} // namespace

String toleranceRefusal(const QualityTolerances& tolerances, const Tamv6m2p4i30t0::AttrContainer& container,
                        const std::filesystem::path& file)
{
    const auto refuse = [&](const char* key, const String& why) {
        return fileMessage(L"Tolerance file", file, lineOfKey(file, key), String(L"\"") + String::fromUtf8(key) +
                                                                             String(L"\" ") + why);
    };
    for (const LengthLimit& limit : kLengths) {
        logMistyped<double>(container, file, limit.key, L"a double");
        const double v = tolerances.*limit.value;
        // Has to come first: a NaN compares false with the maximum, and for a limit that may be
        // off nothing further would stop it.
        if (!std::isfinite(v)) return refuse(limit.key, String::format(L"is %g, not a finite length", v));
        if (v > kMaxTolerance) return refuse(limit.key, String::format(L"is %g m, above %g m", v, kMaxTolerance));
        // For maxDistErrorOVX, 0 or a negative value passes as the off switch; for the other
        // lengths it is refused.
        if (!limit.mayBeOff && !(v > 0.0)) return refuse(limit.key, String::format(L"is %g m, not above 0", v));
    }
    for (const CountLimit& limit : kCounts) {
        logMistyped<int>(container, file, limit.key, L"an int");
        if (tolerances.*limit.value < 0) return refuse(limit.key, String::format(L"is %d, below 0", tolerances.*limit.value));
    }
    // Equal counts are allowed. Both are known to be 0 or more here, and the message points at the
    // line of "maxFrames".
    if (tolerances.minFrames > tolerances.maxFrames)
        return refuse("maxFrames", String::format(L"is %d, below \"minFrames\" %d", tolerances.maxFrames, tolerances.minFrames));
    return String();
}

} // namespace Production
