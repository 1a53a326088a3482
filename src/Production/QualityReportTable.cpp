/*
 * Gathers the report files of one name from a folder tree into one tab-separated table.
 * createReportTable finds and sorts the files, reads each into a fresh container, falling back to
 * a repaired copy, and adds one line per report that reads. headerLine and dataLine walk the same
 * name lists in the same order under the same conditions, so a column must be changed in both or
 * the values shift against their headings. The reports that were read are kept and handed to
 * writeTableDocument once the table is on disk.
 */
#include "src/Production/QualityReportTable.h"

#include "src/Production/QualityReportTableDocument.h"

#include "DurableFile/DurableFile.h"
#include "KyrFile/KyrFile.h"
#include "TamLib/Attr.h"
#include "TamLib/AttrContainer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace Tam = Tamv6m2p4i30t0;
namespace fs = std::filesystem;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace Production {

namespace {

// Accepts a null container, so a lookup inside a missing MarkerDistances or Markers entry gives
// null again and yields no columns.
const Tam::AttrContainer* field(const Tam::AttrContainer* c, const wchar_t* name)
{
    return c ? c->getField(String(name)) : nullptr;
}

std::string text(const Tam::AttrContainer* c, const wchar_t* key)
{
    const auto* a = c ? c->findAttr<Tam::Attr<String>>(String(key)) : nullptr;
    return a ? a->value().stringAnsi() : std::string();
}

// A number stored as double or as integer (the check stores the integer -1
// for a distance it could not measure); 0 when missing or of another type.
double number(const Tam::AttrContainer* c, const wchar_t* key)
{
    if (!c) return 0.0;
    if (const auto* a = c->findAttr<Tam::Attr<double>>(String(key))) return a->value();
    if (const auto* a = c->findAttr<Tam::Attr<int>>(String(key))) return a->value();
    return 0.0;
}

// Builds the names in column order: base "Marker" with 1, 12 and bareFirst gives Marker, Marker1
// up to Marker12, 13 names, while "Plane" with 1, 4 and no bare name gives Plane1 to Plane4.
std::vector<std::wstring> numberedNames(const wchar_t* base, int first, int last, bool bareFirst)
{
    std::vector<std::wstring> names;
    if (bareFirst) names.emplace_back(base);
    for (int i = first; i <= last; ++i) names.push_back(std::wstring(base) + std::to_wstring(i));
    return names;
}

// These lists fix both the order and the extent of the columns. A container whose name is not in
// them, such as Plane5, gets no column.
const std::vector<std::wstring> kPlanes = numberedNames(L"Plane", 1, 4, false);
const std::vector<std::wstring> kPairs = numberedNames(L"MarkerDistance", 1, 5, true);
const std::vector<std::wstring> kMarkers = numberedNames(L"Marker", 1, 12, true);

// Puts a tab after each value, the last one included. Header and data lines are both built with
// it, so their field counts stay comparable.
class Line {
public:
    Line& operator<<(const std::string& s)
    {
        m_out << s << '\t';
        return *this;
    }
    // Uses the stream's default of six significant digits: 1.23456789 is written as 1.23457.
    Line& operator<<(double v)
    {
        m_out << v << '\t';
        return *this;
    }
    std::string str() const { return m_out.str(); }

private:
    std::ostringstream m_out;
};

std::string narrow(const std::wstring& s) { return String(s).stringAnsi(); }

// Names columns only for the planes, pairs and markers this report holds. dataLine tests its own
// report in the same way, so lines match the header when their reports hold the same entries as
// the first one.
std::string headerLine(const Tam::AttrContainer& r)
{
    Line line;
    line << "Sensor" << "Date" << "Recording-Date" << "Recording-File" << "Version" << "Success";
    for (const std::wstring& p : kPlanes)
        if (field(&r, p.c_str())) line << narrow(p) + "-RMS-mm";
    const Tam::AttrContainer* pairs = field(&r, L"MarkerDistances");
    for (const std::wstring& p : kPairs)
        if (const Tam::AttrContainer* c = field(pairs, p.c_str())) line << text(c, L"From") + "-" + text(c, L"To");
    line << "Seq-RMS";
    const Tam::AttrContainer* markers = field(&r, L"Markers");
    for (const std::wstring& m : kMarkers)
        if (const Tam::AttrContainer* c = field(markers, m.c_str())) {
            const std::string name = text(c, L"MarkerName");
            line << name + "-error-X" << name + "-error-Y" << name + "-error-Z";
        }
    return line.str();
}

// A missing text leaves its field empty and a missing number gives 0, so the field is still
// written and later columns keep their place.
std::string dataLine(const Tam::AttrContainer& r)
{
    Line line;
    line << text(&r, L"Sensor") << text(&r, L"Date") << text(&r, L"Recording-Date") << text(&r, L"Recording-File")
         << text(&r, L"QuarnVersion") << text(&r, L"Success");
    for (const std::wstring& p : kPlanes)
        if (const Tam::AttrContainer* c = field(&r, p.c_str())) line << number(c, L"PlaneRMS-mm");
    const Tam::AttrContainer* pairs = field(&r, L"MarkerDistances");
    for (const std::wstring& p : kPairs)
        if (const Tam::AttrContainer* c = field(pairs, p.c_str())) {
            // With a nominal value of 2.000 and a measurement of 1.999 the field is about 1. The
            // stored integer -1 comes back from number as -1.0 and takes the other branch.
            const double measured = number(c, L"Measurement-m");
            // A pair the check could not measure keeps its -1, not a made-up error.
            line << (measured < 0.0 ? -1.0 : (number(c, L"NominalValue-m") - measured) * 1000.0);
        }
    line << number(&r, L"OptimizeScans-RMS");
    const Tam::AttrContainer* markers = field(&r, L"Markers");
    for (const std::wstring& m : kMarkers)
        if (const Tam::AttrContainer* c = field(markers, m.c_str()))
            line << number(c, L"ErrorX-mm") << number(c, L"ErrorY-mm") << number(c, L"ErrorZ-mm");
    return line.str();
}

bool readReport(const fs::path& file, Tam::AttrContainer& into)
{
    return KyrFile::read(into, String(file.wstring())) == 0;
}

// The copy without blank lines and with the file library's header line in
// front when the file lost it.
bool repairInto(const fs::path& file, const fs::path& copy)
{
    std::ifstream in(file);
    if (!in) return false;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        // Removes the carriage return of a Windows line ending, so that a line holding nothing
        // else counts as blank and the copy has plain line feeds.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") != std::string::npos) lines.push_back(line);
    }
    // Reaching the end of the file is the normal way out of the loop; a real read error must not
    // leave a shortened copy that passes for the whole report.
    if (in.bad()) return false;
    std::string text;
    // An empty file also gets the header line, since there is no first line to test.
    if (lines.empty() || lines.front().rfind("KyrFile ", 0) != 0) text += "KyrFile 0 \n";
    for (const std::string& line : lines) text += line + '\n';
    return durable::writeText(copy, text);
}

} // namespace

int createReportTable(const String& folder, const String& fileName, const String& tableName)
{
    if (folder.isEmpty() || fileName.isEmpty() || tableName.isEmpty()) return 27;
    const fs::path dir(folder.view());
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return 37;
    // The table is made in memory and replaces the old one whole.
    std::ostringstream table;
    std::vector<fs::path> files;
    const fs::path name(fileName.view());
    // The error-code overloads keep file system errors from throwing. An error while walking ends
    // the loop, and the files found up to then are used.
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && it->path().filename() == name) files.push_back(it->path());
    // Directory order is unspecified. Sorting makes the order of the lines, and the choice of the
    // report that supplies the header, the same on each run.
    std::sort(files.begin(), files.end());
    bool headerWritten = false;
    std::vector<TabulatedReport> tabulated;
    for (const fs::path& file : files) {
        SmartPtr<Tam::AttrContainer> report(new Tam::AttrContainer());
        report->init(Tam::CreateType::Default, nullptr);
        if (!readReport(file, *report)) {
            const fs::path copy = fs::path(file).replace_extension("tmp");
            // A fresh container, so that nothing the failed first read may have stored mixes with
            // the repaired copy's entries.
            report = SmartPtr<Tam::AttrContainer>(new Tam::AttrContainer());
            report->init(Tam::CreateType::Default, nullptr);
            if (!repairInto(file, copy) || !readReport(copy, *report)) continue;
        }
        // Decided after a successful read, so a skipped file never supplies the header.
        if (!headerWritten) {
            table << headerLine(*report) << '\n';
            headerWritten = true;
        }
        table << dataLine(*report) << '\n';
        // Keeps the container alive beyond this pass, because the document is built from it after
        // the loop.
        tabulated.push_back({report, file});
    }
    const fs::path tablePath = dir / fs::path(tableName.view());
    // When no report was read the table is an empty file and the result is still 0.
    if (!durable::writeText(tablePath, table.str())) return 18;
    // The document beside the table is for people; the table stands without it (a failure is logged).
    (void)writeTableDocument(tabulated, tablePath);
    return 0;
}

} // namespace Production
