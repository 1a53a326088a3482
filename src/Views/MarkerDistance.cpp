/*
 * Computes distances between pairs of ring markers and moves them, or the marker positions
 * themselves, to and from text files. A sequence supplies the ring-marker targets, each target's
 * Uuid gives a display name, and that name finds the Marker object in the markers container. A
 * list of pairs comes from create or from read; update then refreshes the measured side by name,
 * and write saves the list. Both write functions build the whole text in memory before the file is
 * touched. Marker positions are read under the model's allocation lock.
 */
#include "src/Views/MarkerDistance.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"

#include "DurableFile/DurableFile.h"
#include "TamBase/Time.h"
#include "TamLib/Models.h"
#include "VekBase/Format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace {

constexpr std::size_t kPieceLength = 511;
constexpr std::size_t kMaxName = MarkerDistance::kNameLength - 1;

// At most 63 characters are copied, so the terminator always has a place: a name of 70 characters
// fills indices 0 to 62 and index 63 takes the zero.
void copyName(wchar_t (&target)[MarkerDistance::kNameLength], std::wstring_view name)
{
    const std::size_t n = std::min(name.size(), kMaxName);
    std::wmemcpy(target, name.data(), n);
    target[n] = L'\0';
}

std::string utf8(const String& text) { return text.stringAnsi(); }

std::string number(const char* format, double value)
{
    // The size covers the longest fixed-point text: kMissing (DBL_MAX) has 309 digits before the
    // point, so "%.5f" gives 315 characters and "%f" 316, plus a possible sign.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

double length(const Vec3d<double>& d) { return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z); }

SmartPtr<Marker> findMarker(const SmartPtr<Markers>& markers, const String& name)
{
    return Videogrammetry::getFolder<Marker>(SmartPtr<Object>(markers.get()), name, false);
}

// The sequence's ring-marker targets, in the order of the targets container.
std::vector<SmartPtr<Target>> ringMarkers(const Sequence& sequence)
{
    // A sequence without a targets container counts as one without ring markers, so callers loop
    // over an empty list.
    const Targets* targets = sequence.targets();
    if (!targets) return {};
    return targets->targetsOf([](Target* t) { return (t->flags() & TargetFlag::RingMarker) != 0; });
}

String sensorOf(const SmartPtr<Sequence>& sequence)
{
    // A null sequence is allowed and also gives "unknown"; the distance file can be written
    // without one.
    if (sequence)
        if (const Attribute* a = sequence->findAttribute(String(L"SensorID"))) return a->getValueAsString();
    return String(L"unknown");
}

// Each header line starts with "#", which is what read skips, so a written distance file can be
// read back.
std::string headerLines(const char* kind, const SmartPtr<Sequence>& sequence, const char* columns)
{
    const Time today = Time::now();
    char date[64];
    std::snprintf(date, sizeof date, "%d-%02d-%02d", today.year(), today.month(), today.day());
    return std::string("# ") + kind + "\n# Date: " + date + "\n# Sensor: " + utf8(sensorOf(sequence)) + "\n# " +
           columns + "\n";
}

// Replaces the file whole (the durable writer); 1 when it cannot be written.
int writeWhole(const String& fileName, const std::string& text)
{
    std::string error;
    if (durable::writeText(std::filesystem::path(utf8(fileName)), text, &error)) return 0;
    KYR_LOG(1, L"Marker distances: %hs", error.c_str());
    return 1;
}

std::wstring trimmed(std::wstring_view text)
{
    const auto blank = [](wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; };
    std::size_t begin = 0, end = text.size();
    while (begin < end && blank(text[begin])) ++begin;
    while (end > begin && blank(text[end - 1])) --end;
    return std::wstring(text.substr(begin, end - begin));
}

bool readDistance(const std::wstring& text, double& value)
{
    if (text.empty()) return false;
    wchar_t* end = nullptr;
    const double v = std::wcstod(text.c_str(), &end);
    // The whole field must be a number: "1.5m" stops at the "m" and is refused, and "1e999"
    // overflows to infinity and is refused as not finite. kMissing is finite and passes. On
    // refusal `value` keeps what it had.
    if (end == text.c_str() || *end != L'\0' || !std::isfinite(v)) return false;
    value = v;
    return true;
}

// 1 to 63 characters, no blank: a marker's object name.
bool isName(const std::wstring& text)
{
    return !text.empty() && text.size() <= kMaxName &&
           std::none_of(text.begin(), text.end(), [](wchar_t c) { return std::iswspace(static_cast<wint_t>(c)) != 0; });
}

// Why the fields of one row form no record; empty when they form one.
std::wstring fieldsRefusal(const std::vector<std::wstring>& fields, MarkerDistance& record)
{
    // `record` is assigned only after the required fields have passed, so a refused attempt leaves
    // it unchanged for the next one in parseRow.
    if (fields.size() < 3)
        return L"it holds " + std::to_wstring(fields.size()) + L" field(s), not two marker names and a distance";
    // The quoted field is cut to 64 characters, one more than a name may have, which keeps the
    // message short for long garbage.
    for (std::size_t i = 0; i < 2; ++i)
        if (!isName(fields[i]))
            return L"\"" + fields[i].substr(0, kMaxName + 1) + L"\" is no marker name (1 to 63 characters, no blanks)";
    double nominal = 0.0, actual = 0.0;
    if (!readDistance(fields[2], nominal)) return L"the nominal distance \"" + fields[2] + L"\" is no number";
    if (fields.size() > 3 && !readDistance(fields[3], actual)) actual = 0.0;
    record = MarkerDistance(String(fields[0]), String(fields[1]), nominal, actual);
    return {};
}

// The record of a row (semicolon form first, then blanks and tabs); why the
// row is none otherwise, told for the form the row is written in.
std::wstring parseRow(const std::wstring& line, MarkerDistance& record)
{
    // For "A B 1.5" the semicolon split gives a single field and is refused, then the blank split
    // gives three and succeeds. If both fail, a row containing ";" is told the semicolon reason,
    // since the other would count the wrong fields.
    const std::wstring bySemicolons = fieldsRefusal(MarkerDistance::rowFields(line, true), record);
    if (bySemicolons.empty()) return {};
    const std::wstring byBlanks = fieldsRefusal(MarkerDistance::rowFields(line, false), record);
    if (byBlanks.empty()) return {};
    return line.find(L';') != std::wstring::npos ? bySemicolons : byBlanks;
}

} // namespace

std::vector<std::wstring> MarkerDistance::rowFields(const std::wstring& line, bool semicolons, std::size_t most)
{
    std::vector<std::wstring> fields;
    if (semicolons) {
        std::size_t from = 0;
        while (fields.size() < most) {
            // Empty fields count in this form: "A;B;" gives "A", "B" and "", so the row is refused
            // for its distance and not for its field count. After a final ";" `from` equals the
            // line length, which substr still accepts. Fields beyond `most` are dropped.
            const std::size_t at = line.find(L';', from);
            fields.push_back(trimmed(std::wstring_view(line).substr(from, at == std::wstring::npos ? at : at - from)));
            if (at == std::wstring::npos) break;
            from = at + 1;
        }
    } else {
        std::wistringstream words(line);
        std::wstring word;
        while (fields.size() < most && words >> word) fields.push_back(word);
    }
    return fields;
}

MarkerDistance::MarkerDistance(const String& first, const String& second, double nominalValue, double actualValue)
    : nominal(nominalValue), actual(actualValue)
{
    copyName(marker1, first.view());
    copyName(marker2, second.view());
}

int MarkerDistance::create(SmartPtr<Markers> markers, SmartPtr<Sequence> sequence,
                           std::vector<MarkerDistance>& distances)
{
    if (!markers || !sequence) return 1;
    distances.clear();
    const AllocMain lock(Models::instance().context(-1));
    std::vector<SmartPtr<Target>> targets = ringMarkers(*sequence);
    // Sorting by the Uuid text makes the order of the pairs independent of the order in the
    // targets container.
    std::sort(targets.begin(), targets.end(), [](const auto& a, const auto& b) { return a->id().str() < b->id().str(); });
    // Each marker is looked up once here and not once per pair.
    std::vector<std::pair<String, SmartPtr<Marker>>> found;
    for (const SmartPtr<Target>& t : targets) {
        const String name = markerDisplayName(t->id());
        found.emplace_back(name, findMarker(markers, name));
    }
    for (std::size_t i = 0; i < found.size(); ++i)
        for (std::size_t j = i + 1; j < found.size(); ++j) {
            // Starting j at i + 1 gives each pair once and no marker with itself: 4 existing
            // markers give 6 pairs. A pair with a missing marker is left out here, whereas update
            // keeps it and sets kMissing.
            if (!found[i].second || !found[j].second) continue;
            distances.emplace_back(found[i].first, found[j].first, 0.0,
                                   length(found[i].second->position() - found[j].second->position()));
        }
    return 0;
}

int MarkerDistance::read(const String& fileName, std::vector<MarkerDistance>& distances)
{
    if (fileName.isEmpty()) return 1;
    // The list is emptied before the file is opened, so a failed open does not leave old records
    // that look like the file's content.
    distances.clear();
    const std::filesystem::path file(utf8(fileName));
    std::error_code ec;
    std::ifstream in(file, std::ios::binary);
    // Opening a directory as a stream can succeed on some platforms, so it is tested separately;
    // the error_code form does not throw.
    if (!in || std::filesystem::is_directory(file, ec)) {
        KYR_LOG(1, L"Marker distances: %ls cannot be read", fileName.c_str());
        return 1;
    }
    std::string raw;
    int lineNumber = 0;
    while (std::getline(in, raw)) {
        ++lineNumber;
        // The file is opened in binary mode, so the carriage return of a CR LF line end has to be
        // removed here.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::wstring line = Vek_1_1::utf8ToWide(raw);
        // A line of 1000 characters gives pieces at 0 (511 characters) and 511 (489 characters).
        // Each piece is judged alone, including the test for "#", and both log the same line
        // number. The `at == 0` test lets an empty line through once, to be skipped as blank.
        for (std::size_t at = 0; at == 0 || at < line.size(); at += kPieceLength) {
            const std::wstring piece = line.substr(at, kPieceLength);
            if (!piece.empty() && piece[0] == L'#') continue;
            if (trimmed(piece).empty()) continue;
            MarkerDistance record;
            const std::wstring why = parseRow(piece, record);
            if (why.empty())
                distances.push_back(record);
            else
                KYR_LOG(1, L"Marker distance file %ls line %d skipped: %ls", fileName.c_str(), lineNumber, why.c_str());
        }
    }
    return 0;
}

int MarkerDistance::update(SmartPtr<Markers> markers, SmartPtr<Sequence>, std::vector<MarkerDistance>& distances)
{
    if (!markers) return 1;
    const AllocMain lock(Models::instance().context(-1));
    for (MarkerDistance& d : distances) {
        const SmartPtr<Marker> first = findMarker(markers, d.name1());
        const SmartPtr<Marker> second = findMarker(markers, d.name2());
        // Both markers are needed for a distance, but the counts are set separately, so a pair
        // marked kMissing can still show measurements for the marker that exists. The nominal
        // value is not touched.
        d.actual = first && second ? length(first->position() - second->position()) : kMissing;
        d.measurements1 = first ? first->measurements() : 0;
        d.measurements2 = second ? second->measurements() : 0;
    }
    return 0;
}

int MarkerDistance::write(SmartPtr<Markers>, SmartPtr<Sequence> sequence, const String& fileName,
                          const std::vector<MarkerDistance>& distances)
{
    if (fileName.isEmpty()) return 1;
    std::string text = headerLines("Marker definition file", sequence, "Marker;Marker;Nominal[m];Actual[m]");
    // Five decimals are kept, so 1.234567 is written as 1.23457. The measurement counts are not
    // written; after a read they are 0 until update sets them.
    for (const MarkerDistance& d : distances)
        text += utf8(d.name1()) + ";" + utf8(d.name2()) + ";" + number("%.5f", d.nominal) + ";" +
                number("%.5f", d.actual) + "\n";
    return writeWhole(fileName, text);
}

int MarkerDistance::write(SmartPtr<Markers> markers, SmartPtr<Sequence> sequence, const String& fileName,
                          MarkerFileFormat format)
{
    if (!markers || !sequence || fileName.isEmpty()) return 1;
    std::string text;
    {
        // The block ends before writeWhole, so the lock is held while the markers are read but not
        // during file access.
        const AllocMain lock(Models::instance().context(-1));
        const Object* root = Models::instance().theRoot(-1);
        // Only the references format needs the root, as its positions are given in root
        // coordinates.
        if (format == References && !root) return 1;
        const Vek_1_1::Mat4d<double> toRoot = markers->calcTrafoTo(root);
        if (format == Measurements)
            text = headerLines("Marker measurements file", sequence,
                               "Marker;x[m];y[m];z[m];stddev[m];ex[m];ey[m];ez[m];frames[n]");
        else if (format == References)
            text = headerLines("Marker as references file", sequence, "Marker;x[m];y[m];z[m]");
        // Rows follow the order of the targets container, without the sorting that create does.
        // Targets whose marker does not exist get no row.
        for (const SmartPtr<Target>& t : ringMarkers(*sequence)) {
            if (format != Measurements && format != References) break;
            const String name = markerDisplayName(t->id());
            const SmartPtr<Marker> marker = findMarker(markers, name);
            if (!marker) continue;
            // Measurements keep the marker's own position; only references are transformed.
            const Vec3d<double> p = format == References ? toRoot.transform(marker->position()) : marker->position();
            text += utf8(name) + ";" + number("%f", p.x) + ";" + number("%f", p.y) + ";" + number("%f", p.z);
            if (format == Measurements) {
                const Vec3d<double> e = marker->error3D();
                // The exponent form keeps small deviations readable: 0.00000012 would be 0.000000
                // with "%f" but is written as 1.200000e-07.
                text += ";" + number("%e", marker->accuracy()) + ";" + number("%e", e.x) + ";" + number("%e", e.y) +
                        ";" + number("%e", e.z) + ";" + std::to_string(static_cast<int>(marker->measurements()));
            }
            text += "\n";
        }
    }
    return writeWhole(fileName, text);
}

SmartPtr<Sequence> sequenceOfMarkers(const Object* markers)
{
    // A null container or a missing parent needs no test of its own: dynamic_cast of a null
    // pointer gives null, so both casts fail and the result is null.
    Object* parent = markers ? markers->getParent() : nullptr;
    if (auto* sequence = dynamic_cast<Sequence*>(parent)) return SmartPtr<Sequence>(sequence);
    if (auto* scan = dynamic_cast<SequenceScan*>(parent)) return SmartPtr<Sequence>(scan->sequence());
    return {};
}

} // namespace Tamv6m2p4i30t0
