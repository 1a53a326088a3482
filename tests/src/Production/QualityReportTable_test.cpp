// The table of quality-check reports: three report folders give one header
// (from the first report) and three lines; a report with planes 1 and 3, two
// pairs and three markers gives the 20-field header; numbered entries past
// the tabulated ones are left out; a pair whose marker was not measured
// keeps -1; a report that lost its header line is read through its repair
// copy; bad arguments.
#include "tests/support/ScratchFolder.h"
#include "tests/support/TemporaryFiles.h"

#include "src/Production/QualityReport.h"
#include "src/Production/QualityReportTable.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/Attr.h"
#include "TamLib/AttrContainer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Tam = Tamv6m2p4i30t0;
namespace fs = std::filesystem;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

using Container = SmartPtr<Tam::AttrContainer>;

// Each call returns a new container that has already been through init(), so the helpers below can
// attach attributes and fields to it straight away.
Container container()
{
    Container c(new Tam::AttrContainer());
    c->init(Tam::CreateType::Default, nullptr);
    return c;
}

// Callers name T explicitly because it decides the stored attribute type: put<int>(c, key, -1) and
// put<double>(c, key, 0.5) write the same key as different types.
template <class T>
void put(const Container& c, const char* key, const T& value)
{
    SmartPtr<Tam::CustAttr<T>> a(new Tam::CustAttr<T>());
    a->setValue(value);
    c->addAttribute(a, String(key));
}

// The container is attached before it is filled. Values put into the returned pointer still reach
// the parent's tree, because both refer to the same object.
Container child(const Container& parent, const std::string& name)
{
    Container c = container();
    c->setName(String(name));
    parent->addField(c, String(name), 16);
    return c;
}

// One marker distance, both lengths in metres. A negative measured length doesn't stand for a
// distance; it makes report() store the pair as unmeasured.
struct Pair {
    const char* from;
    const char* to;
    double nominal;
    double measured;  // < 0: stored as the integer -1
};

// A report as the quality check stores it: root values, planes, pairs and markers.
Container report(const std::string& sensor, const std::vector<std::string>& planes, const std::vector<Pair>& pairs,
                 int markers)
{
    Container r = container();
    put<String>(r, "Sensor", String(sensor));
    put<String>(r, "Date", String("2026-12-28 06:00"));
    put<String>(r, "Recording-Date", String("2026-12-27 18:00:00"));
    put<String>(r, "Recording-File", String("/data/qualityRoom.qvr"));
    put<String>(r, "QuarnVersion", String("5.5"));
    put<String>(r, "Success", String("true"));
    put<double>(r, "OptimizeScans-RMS", 0.25);
    for (const std::string& p : planes) put<double>(child(r, p), "PlaneRMS-mm", 0.3);
    const Container distances = child(r, "MarkerDistances");
    for (const Pair& p : pairs) {
        // The free name has to be asked for anew in each round, after the previous child was
        // attached. The first pair becomes MarkerDistance, the second MarkerDistance1, the third
        // MarkerDistance2.
        const Container c = child(distances, Production::nextEntryName(*distances, String("MarkerDistance")).stringAnsi());
        put<String>(c, "From", String(p.from));
        put<String>(c, "To", String(p.to));
        put<double>(c, "NominalValue-m", p.nominal);
        // The missing measurement is stored as an int, while real lengths are doubles. Taken as a
        // length, -1 with a nominal 0.5 m would come out as a deviation of 1500 mm instead of the
        // plain -1 that the test on run B expects.
        if (p.measured < 0)
            put<int>(c, "Measurement-m", -1);
        else
            put<double>(c, "Measurement-m", p.measured);
    }
    const Container all = child(r, "Markers");
    for (int i = 0; i < markers; ++i) {
        const Container c = child(all, Production::nextEntryName(*all, String("Marker")).stringAnsi());
        // i = 0 gives Marker_001001. From i = 9 on the number has two digits and the name grows by
        // one character, as in Marker_0010010, but the names stay distinct.
        put<String>(c, "MarkerName", String("Marker_00100" + std::to_string(i + 1)));
        put<double>(c, "ErrorX-mm", 0.1 * (i + 1));
        put<double>(c, "ErrorY-mm", 0.2);
        put<double>(c, "ErrorZ-mm", 0.3);
    }
    return r;
}

// Returns void because ASSERT_EQ can only be used in such a function. A failed write ends this
// helper, not the calling test, which runs on with the failure recorded.
void store(const Container& r, const fs::path& file)
{
    fs::create_directories(file.parent_path());
    ASSERT_EQ(KyrFile::write(*r, String(file.string()), 0, false), 0);
}

// Splits each line at its tabs. "a\tb\t" gives the fields a and b and leaves start at 4, the
// line's length; without the last tab, b would be missing from the fields and the expectation
// would fail. A file that can't be opened gives no lines.
std::vector<std::vector<std::string>> table(const fs::path& file)
{
    std::vector<std::vector<std::string>> lines;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            fields.push_back(line.substr(start, tab - start));
        EXPECT_EQ(start, line.size()) << "every field is followed by a tab: " << line;
        lines.push_back(fields);
    }
    return lines;
}

class ReportTable : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each test constructs its own folder
    // object.
    scratch_test::ScratchFolder folder{"fqc-table"};
};

TEST_F(ReportTable, ThreeReportFoldersGiveOneHeaderAndALinePerRun)
{
    const fs::path root = folder.path() / "runs";
    // Run A: planes 1 and 3, two pairs, three markers. Run B: a pair without
    // measurement and more entries than the table holds. Run C: lost its
    // header line and gained blank lines.
    store(report("SN-A", {"Plane1", "Plane3"},
                 {{"Marker_001001", "Marker_001004", 1.0, 0.9996}, {"Marker_001002", "Marker_001003", 1.0, 1.0003}}, 3),
          root / "a" / "FQCReport.attr");
    // Seven equal pairs, of which just the second (index 1) loses its measurement, so the expected
    // -1 has one definite column among zeros.
    std::vector<Pair> many(7, Pair{"Marker_001001", "Marker_001002", 0.5, 0.5});
    many[1].measured = -1;
    store(report("SN-B", {"Plane1", "Plane2", "Plane3", "Plane4"}, many, 14), root / "b" / "FQCReport.attr");
    // This report lies two folders below the root, the others one, so the search has to descend
    // more than one level.
    store(report("SN-C", {"Plane1", "Plane3"}, {{"Marker_001001", "Marker_001004", 1.0, 1.0}}, 1),
          root / "c" / "nested" / "FQCReport.attr");
    {
        // The whole report is read into memory and the stream closed before the same path is
        // opened for writing, which truncates it. The writing stream is a temporary: it is flushed
        // and closed at the end of its statement, before the table is made.
        std::ifstream in(root / "c" / "nested" / "FQCReport.attr");
        std::string first, rest, line;
        std::getline(in, first);
        while (std::getline(in, line)) rest += line + "\n\n";
        in.close();
        std::ofstream(root / "c" / "nested" / "FQCReport.attr") << "\n" << rest;
    }
    // Has the reports' extension but another name. If it were picked up, the table would have more
    // than the four lines expected below.
    std::ofstream(root / "unrelated.attr") << "not a report";

    ASSERT_EQ(Production::createReportTable(String(root.string()), String("FQCReport.attr"), String("FQCReport.txt")), 0);
    // The checks below take the runs by position, so they also fix the order of the lines: a, b, c
    // after the header.
    const auto lines = table(root / "FQCReport.txt");
    ASSERT_EQ(lines.size(), 4u) << "a header and three runs";

    // The columns follow run A: 6 root values, 2 planes, 2 pairs, the sequence RMS and 3 errors
    // for each of 3 markers, 6 + 2 + 2 + 1 + 9 = 20. Plane3 follows Plane1 directly; the absent
    // Plane2 gets no column.
    const std::vector<std::string> header = {
        "Sensor", "Date", "Recording-Date", "Recording-File", "Version", "Success", "Plane1-RMS-mm", "Plane3-RMS-mm",
        "Marker_001001-Marker_001004", "Marker_001002-Marker_001003", "Seq-RMS",
        "Marker_001001-error-X", "Marker_001001-error-Y", "Marker_001001-error-Z",
        "Marker_001002-error-X", "Marker_001002-error-Y", "Marker_001002-error-Z",
        "Marker_001003-error-X", "Marker_001003-error-Y", "Marker_001003-error-Z"};
    EXPECT_EQ(lines[0], header);
    ASSERT_EQ(lines[0].size(), 20u);

    const auto& a = lines[1];
    ASSERT_EQ(a.size(), 20u);
    EXPECT_EQ(a[0], "SN-A");
    EXPECT_EQ(a[4], "5.5") << "the Version column holds QuarnVersion";
    // The column is nominal minus measured, in millimetres: (1.0 - 0.9996) * 1000 = 0.4. The next
    // pair measured long, so (1.0 - 1.0003) * 1000 = -0.3.
    EXPECT_NEAR(std::stod(a[8]), 0.4, 1e-9) << "measured short: positive millimetres";
    EXPECT_NEAR(std::stod(a[9]), -0.3, 1e-9);
    EXPECT_EQ(a[10], "0.25");

    // B: 4 planes, 6 of its 7 pairs, 13 of its 14 markers.
    const auto& b = lines[2];
    // That makes 56 fields under a 20-field header. A line is as wide as its own report, so B's
    // fields don't line up with the header's names.
    EXPECT_EQ(b.size(), 6u + 4u + 6u + 1u + 13u * 3u);
    EXPECT_EQ(b[0], "SN-B");
    // The pairs start at index 6 + 4 = 10, so index 11 is the second pair. Index 10 is the first,
    // where 0.5 - 0.5 is written as a bare 0.
    EXPECT_EQ(b[11], "-1") << "a pair without measurement keeps -1";
    EXPECT_EQ(b[10], "0");

    const auto& c = lines[3];
    EXPECT_EQ(c[0], "SN-C") << "read through the repair copy";
    EXPECT_TRUE(fs::exists(root / "c" / "nested" / "FQCReport.tmp")) << "the copy stays beside the report";
}

TEST_F(ReportTable, EmptyFoldersAndBadArguments)
{
    const fs::path empty = folder.path() / "empty";
    fs::create_directories(empty / "sub");
    // Finding no report counts as success. The header comes from the first report, so without one
    // the table is created with no content at all.
    EXPECT_EQ(Production::createReportTable(String(empty.string()), String("FQCReport.attr"), String("FQCReport.txt")), 0);
    EXPECT_TRUE(fs::exists(empty / "FQCReport.txt"));
    EXPECT_EQ(fs::file_size(empty / "FQCReport.txt"), 0u);
    EXPECT_EQ(Production::createReportTable(String(""), String("FQCReport.attr"), String("FQCReport.txt")), 27);
    EXPECT_EQ(Production::createReportTable(String(empty.string()), String(), String("FQCReport.txt")), 27);
    EXPECT_EQ(Production::createReportTable(String(empty.string()), String("FQCReport.attr"), String("")), 27);
    // A folder that doesn't exist has its own return code, different from the one for unusable
    // arguments above.
    EXPECT_EQ(Production::createReportTable(String((folder.path() / "missing").string()), String("FQCReport.attr"),
                                            String("FQCReport.txt")),
              37);
}

// The table replaces the old one whole; a table that cannot be written is an
// error that leaves the old one and no temporary file.
TEST_F(ReportTable, TheTableIsReplacedWholeOrNotAtAll)
{
    const fs::path root = folder.path() / "runs";
    store(report("SN-A", {"Plane1"}, {{"Marker_001001", "Marker_001004", 1.0, 0.9996}}, 1), root / "a" / "FQCReport.attr");
    // The old table has three lines and the new one two, a header and one run. Appending would
    // give five lines, and overwriting in place could leave old text behind.
    std::ofstream(root / "FQCReport.txt") << "old\t\nold\t\nold\t\n";
    ASSERT_EQ(Production::createReportTable(String(root.string()), String("FQCReport.attr"), String("FQCReport.txt")), 0);
    const auto lines = table(root / "FQCReport.txt");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1][0], "SN-A");

    // A directory already holding the table's name makes the final write fail. The checks after it
    // make sure that the directory survives, no temporary file remains below the root and the
    // table written earlier still has its two lines.
    fs::create_directories(root / "Table.txt");
    EXPECT_EQ(Production::createReportTable(String(root.string()), String("FQCReport.attr"), String("Table.txt")), 18);
    EXPECT_TRUE(fs::is_directory(root / "Table.txt"));
    EXPECT_TRUE(KyrTestSupport::temporaryFilesBelow(root).empty());
    EXPECT_EQ(table(root / "FQCReport.txt").size(), 2u);
}

TEST(ReportEntries, RepeatedEntriesAreNumbered)
{
    const Container parent = container();
    // Asking for a name doesn't reserve it; the answer moves on only once a child of that name is
    // attached. A base without a number continues with 1, then 2.
    for (const char* expected : {"MarkerDistance", "MarkerDistance1", "MarkerDistance2"}) {
        EXPECT_EQ(Production::nextEntryName(*parent, String("MarkerDistance")), String(expected));
        child(parent, expected);
    }
    // A base that ends in a number counts on from it: after Plane1 comes Plane2, not Plane11.
    for (const char* expected : {"Plane1", "Plane2", "Plane3"}) {
        EXPECT_EQ(Production::nextEntryName(*parent, String("Plane1")), String(expected));
        child(parent, expected);
    }
    // A long run of entries continues after its last one.
    for (int i = 1; i <= 300; ++i) child(parent, "Entry" + (i == 1 ? std::string() : std::to_string(i - 1)));
    // The loop attached Entry and Entry1 to Entry299, 300 fields in all, so the next number is
    // 300.
    EXPECT_EQ(Production::nextEntryName(*parent, String("Entry")), String("Entry300"));
    // Names taken out of order: whatever is answered is free.
    for (const char* taken : {"Gap", "Gap1", "Gap2", "Gap5", "Gap9"}) child(parent, taken);
    // Both a hole such as Gap3 and a continuation such as Gap10 would pass. The test asks only for
    // a name that is not taken and begins with the base, which leaves the search method open.
    const String next = Production::nextEntryName(*parent, String("Gap"));
    EXPECT_FALSE(parent->getField(next)) << next.stringAnsi();
    EXPECT_EQ(next.stringAnsi().rfind("Gap", 0), 0u);
}

} // namespace
