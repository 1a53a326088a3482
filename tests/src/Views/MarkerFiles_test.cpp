// The marker-distance file and its two siblings: the written file read back,
// the row forms a reader accepts or skips, the pairs of a sequence's ring
// markers, missing markers, the references file in root coordinates, and the
// markers page's Write, which replaces files of that name only when the user
// says so.
#include "tests/support/PluginFixture.h"
#include "tests/support/ScratchFolder.h"

#include "src/Base/AttrAccess.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/ScanPoints/MarkerUpdate.h"
#include "src/Views/MarkerDistance.h"
#include "src/Views/MarkerPages.h"
#include "src/Views/ViewResources.h"

#include "TamLib/DlgFilename.h"
#include "TamLib/Models.h"
#include "TamLib/SyncMessageBox.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <fstream>
#include <sstream>

namespace Tam = Tamv6m2p4i30t0;
using Tam::MarkerDistance;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Binary mode keeps line ends as they are in the file. A file that cannot be opened gives an empty
// string, so a missing output shows up as a wrong line count in the caller.
std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A final newline adds no extra line: "a\nb\n" gives two entries. Blank lines in between do count,
// and a carriage return would stay at the end of its line.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The temporary stream closes at the end of the statement, so the text is on disk before a
// following read. Existing content is replaced.
void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

String path(const std::filesystem::path& file) { return String(file.string()); }

class MarkerFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        sequence = SmartPtr<Tam::Sequence>(new Tam::Sequence());
        sequence->init();
        sequence->setName(String(L"Markers-Scan"));
        // The root belongs to the Models singleton and outlives the fixture, so TearDown has to
        // take the sequence out again or the next test would find it there.
        Tam::Models::instance().theRoot()->addChild(sequence, Tam::ChildFlag::Quiet);
    }
    void TearDown() override
    {
        Tam::Models::instance().theRoot()->rmChild(sequence.get(), Tam::ChildFlag::Quiet);
        // A presenter set by a test may hold references to that test's local variables, so it must
        // not stay installed once the test has ended.
        Tam::setMessageBoxPresenter({});
    }

    // A ring-marker target `number` and its marker at `position` with `measurements`.
    SmartPtr<Tam::Marker> addMarker(int number, Vek_1_1::Vec3d<double> position, std::uint32_t measurements = 5)
    {
        SmartPtr<Tam::Target> target(new Tam::Target());
        target->init(Tam::CreateType::Default, nullptr);
        target->id(Tam::markerUuid(number));
        // RingMarker is what brings a target into the pair list; a target with Valid alone gets no
        // pair, as the pairs test shows. Id and flags are set before the target joins the sequence
        // and its marker is requested.
        target->flags(Tam::TargetFlag::RingMarker | Tam::TargetFlag::Valid);
        sequence->add(target);
        SmartPtr<Tam::Marker> marker = Tam::markerObject(sequence.get(), *target, true);
        marker->position(position);
        marker->measurements(measurements);
        // The measurements file shows this value in its stddev column as 2.000000e-04.
        marker->accuracy(0.0002);
        return marker;
    }
    SmartPtr<Tam::Markers> markers() const
    {
        return Tam::Videogrammetry::getFolder<Tam::Markers>(SmartPtr<Tam::Object>(sequence.get()), String(L"Marker"),
                                                            false);
    }

    // Members are built in this order and destroyed in reverse, so the plugin run is there before
    // the sequence is created and is the last of the three to go.
    PluginTest::PluginRun plugin;
    scratch_test::ScratchFolder folder{"marker-files"};
    SmartPtr<Tam::Sequence> sequence;
};

TEST_F(MarkerFiles, AWrittenDistanceFileReadsBackIntoTheSameRecords)
{
    setAttrValue<String>(*sequence, String(L"SensorID"), String(L"KS-0042"));
    // Three kinds of row: a value that loses digits when written, a nominal distance of zero, and
    // a pair with a missing marker.
    const std::vector<MarkerDistance> written = {
        {String(L"Marker_001001"), String(L"Marker_001002"), 0.25, 0.2500049},
        {String(L"Marker_001001"), String(L"Marker_001003"), 0.0, 1.5},
        {String(L"Marker_001002"), String(L"Marker_001003"), 1.0, MarkerDistance::kMissing},
    };
    const auto file = folder.path() / "plate.mdf";
    ASSERT_EQ(MarkerDistance::write(markers(), sequence, path(file), written), 0);

    const std::vector<std::string> lines = linesOf(readText(file));
    // Four header lines and three records.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "# Marker definition file");
    // rfind with position 0 tests for a prefix. The date changes from day to day, so only its
    // prefix and the length of 18 characters (8 and 10) are compared.
    EXPECT_EQ(lines[1].rfind("# Date: ", 0), 0u);
    EXPECT_EQ(lines[1].size(), std::string("# Date: 2026-12-28").size()) << "two-digit month and day: " << lines[1];
    EXPECT_EQ(lines[2], "# Sensor: KS-0042");
    EXPECT_EQ(lines[3], "# Marker;Marker;Nominal[m];Actual[m]");
    // 0.2500049 is cut to five decimals as 0.25000, an error of 4.9e-6, which just fits the
    // tolerance of 5e-6 used after reading back.
    EXPECT_EQ(lines[4], "Marker_001001;Marker_001002;0.25000;0.25000");
    EXPECT_EQ(lines[5], "Marker_001001;Marker_001003;0.00000;1.50000");
    // kMissing is written in plain digits like any other distance, not as a word. The leading
    // digits are enough here; that the value survives exactly is checked after the read.
    EXPECT_EQ(lines[6].rfind("Marker_001002;Marker_001003;1.00000;1797693134862315", 0), 0u) << lines[6];

    // The list starts with a stale record, so the size of three below also proves that read
    // replaces the content and does not append to it.
    std::vector<MarkerDistance> read = {{String(L"old"), String(L"old"), 9.0}};
    ASSERT_EQ(MarkerDistance::read(path(file), read), 0);
    ASSERT_EQ(read.size(), written.size()) << "the header lines are no records";
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].name1(), written[i].name1()) << i;
        EXPECT_EQ(read[i].name2(), written[i].name2()) << i;
        EXPECT_NEAR(read[i].nominal, written[i].nominal, 5e-6) << i;
        EXPECT_NEAR(read[i].actual, written[i].actual, 5e-6) << i;
    }
    EXPECT_EQ(read[2].actual, MarkerDistance::kMissing) << "a missing marker's distance reads back as itself";

    // Without a sequence the sensor is unknown; an empty list leaves the header alone.
    ASSERT_EQ(MarkerDistance::write(markers(), nullptr, path(folder.path() / "empty.mdf"), std::vector<MarkerDistance>{}), 0);
    const std::vector<std::string> empty = linesOf(readText(folder.path() / "empty.mdf"));
    // Just the four header lines. A null sequence is accepted when a distance list is written,
    // whereas the Measurements form refuses it.
    ASSERT_EQ(empty.size(), 4u);
    EXPECT_EQ(empty[2], "# Sensor: unknown");
}

TEST_F(MarkerFiles, RowsOfBothFormsAreReadAndOthersSkippedAndTold)
{
    const std::string longName(64, 'N');
    // In this table a null `why` means that no error may be logged, which holds for accepted rows
    // and for the comment. Separators matter: two blanks in "C  D" count as one, but with
    // semicolons a blank stays in its field, so "Marker 1" is refused. " # A" loses its leading
    // blank, yet is no comment, because the hash is not the row's first character.
    const struct {
        const char* what;
        std::string row;
        bool accepted;
        const wchar_t* first;
        const wchar_t* second;
        double nominal, actual;
        const wchar_t* why;  // of a skipped row, as told
    } cases[] = {
        {"semicolons with actual", "A;B;1.0;0.9", true, L"A", L"B", 1.0, 0.9, nullptr},
        {"semicolons without actual", "A;B;1.0", true, L"A", L"B", 1.0, 0.0, nullptr},
        {"tabs", "A\tB\t1.0", true, L"A", L"B", 1.0, 0.0, nullptr},
        {"blanks and a carriage return", "C  D 2.5 2.4\r", true, L"C", L"D", 2.5, 2.4, nullptr},
        {"two fields", "A;B", false, nullptr, nullptr, 0, 0, L"holds 2 field(s)"},
        {"blank then hash", " # A;B;1.0", false, nullptr, nullptr, 0, 0, L"\"# A\" is no marker name"},
        {"a blank inside a name", "Marker 1;B;1.0", false, nullptr, nullptr, 0, 0, L"\"Marker 1\" is no marker name"},
        {"no number", "A;B;one;1", false, nullptr, nullptr, 0, 0, L"nominal distance \"one\" is no number"},
        {"name of 64 characters", longName + ";B;1.0", false, nullptr, nullptr, 0, 0, L"is no marker name"},
        {"63 characters", longName.substr(1) + ";B;1.0", true, nullptr, L"B", 1.0, 0.0, nullptr},
        {"comment", "#A;B;1.0", false, nullptr, nullptr, 0, 0, nullptr},
    };
    for (const auto& c : cases) {
        const auto file = folder.path() / "row.mdf";
        writeText(file, "# Marker definition file\n\n" + c.row + "\n");
        // Cleared for each case, so an error told for an earlier row is not counted again.
        Tam::Models::clearLog();
        std::vector<MarkerDistance> read;
        // A skipped row does not make the read fail: the result is 0 even when no record is left.
        ASSERT_EQ(MarkerDistance::read(path(file), read), 0) << c.what;
        ASSERT_EQ(read.size(), c.accepted ? 1u : 0u) << c.what;
        // A skipped row is told as an error with the file, its line and the cause; nothing else is.
        std::vector<std::wstring> errors;
        for (const Tam::LogLine& entry : Tam::Models::logLines())
            if (entry.level <= 1) errors.emplace_back(entry.text.view());
        // The message has to carry the full path, the line number and the cause, since these are
        // what lets a user find the bad row in the file.
        if (c.why) {
            ASSERT_EQ(errors.size(), 1u) << c.what;
            EXPECT_NE(errors[0].find(file.wstring() + L" line 3 skipped"), std::wstring::npos) << c.what;
            EXPECT_NE(errors[0].find(c.why), std::wstring::npos) << c.what;
        } else {
            EXPECT_TRUE(errors.empty()) << c.what;
        }
        if (!c.accepted) continue;
        // The 63-character row has no expected first name in the table; that it is accepted, while
        // 64 characters are refused, is what counts.
        if (c.first) {
            EXPECT_EQ(read[0].name1(), String(c.first)) << c.what;
        }
        EXPECT_EQ(read[0].name2(), String(c.second)) << c.what;
        EXPECT_DOUBLE_EQ(read[0].nominal, c.nominal) << c.what;
        // A row without a fourth field leaves the actual distance at 0.0, not at kMissing.
        EXPECT_DOUBLE_EQ(read[0].actual, c.actual) << c.what;
    }

    // The rows around a bad one are kept.
    writeText(folder.path() / "mixed.mdf", "A;B;1.0\nA;B\nE;F;3\n");
    // Rows one and three remain; "3" without a decimal point is a valid distance.
    std::vector<MarkerDistance> read;
    ASSERT_EQ(MarkerDistance::read(path(folder.path() / "mixed.mdf"), read), 0);
    EXPECT_EQ(read.size(), 2u);

    // An empty name leaves the list; a file that cannot be read empties it; both give 1.
    EXPECT_EQ(MarkerDistance::read(String(L""), read), 1);
    EXPECT_EQ(read.size(), 2u);
    // The order matters: the two records kept by the call with the empty name are still in the
    // list, so this call can show that it empties it.
    EXPECT_EQ(MarkerDistance::read(path(folder.path() / "none.mdf"), read), 1);
    EXPECT_TRUE(read.empty());
    // Kept apart from the missing file because on Linux a stream can open a folder and fail only
    // when it reads.
    EXPECT_EQ(MarkerDistance::read(path(folder.path()), read), 1) << "a folder is no file";
}

TEST_F(MarkerFiles, PairsOfTheRingMarkersAndTheirUpdate)
{
    // A record already in the list shows the difference between the outcomes: a refused create
    // leaves it, a successful one removes it even when there are no pairs to put in its place.
    std::vector<MarkerDistance> pairs = {{String(L"keep"), String(L"me"), 1.0}};
    EXPECT_EQ(MarkerDistance::create(nullptr, sequence, pairs), 1);
    EXPECT_EQ(pairs.size(), 1u);

    // The markers are added as 1003, 1001, 1004, 1002, so the expected order below can only come
    // from sorting by name, not from the order of adding.
    addMarker(1003, {0, 0, 0});
    ASSERT_EQ(MarkerDistance::create(markers(), sequence, pairs), 0);
    EXPECT_TRUE(pairs.empty()) << "one marker makes no pair";

    addMarker(1001, {3, 4, 0}, 7);
    addMarker(1004, {0, 0, 2}, 9);
    addMarker(1002, {0, 0, 1}, 8);
    // A target that is no ring marker has no pair.
    SmartPtr<Tam::Target> plain(new Tam::Target());
    // Had this target been counted, there would be 5 * 4 / 2 = 10 pairs, with Marker_001000 in the
    // first ones.
    plain->init(Tam::CreateType::Default, nullptr);
    plain->id(Tam::markerUuid(1000));
    plain->flags(Tam::TargetFlag::Valid);
    sequence->add(plain);

    ASSERT_EQ(MarkerDistance::create(markers(), sequence, pairs), 0);
    ASSERT_EQ(pairs.size(), 6u) << "4 markers, 4 * 3 / 2 pairs";
    // Each pair appears once, the smaller name first, and the list is sorted by first name and
    // then by second. The checks by index further down rely on this order.
    const std::pair<const wchar_t*, const wchar_t*> order[] = {
        {L"Marker_001001", L"Marker_001002"}, {L"Marker_001001", L"Marker_001003"}, {L"Marker_001001", L"Marker_001004"},
        {L"Marker_001002", L"Marker_001003"}, {L"Marker_001002", L"Marker_001004"}, {L"Marker_001003", L"Marker_001004"}};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        EXPECT_EQ(pairs[i].name1(), String(order[i].first)) << i;
        EXPECT_EQ(pairs[i].name2(), String(order[i].second)) << i;
        // Pairs made from the markers have no nominal distance; zero stands for that, and rowTexts
        // shows it as an empty text.
        EXPECT_EQ(pairs[i].nominal, 0.0);
    }
    EXPECT_NEAR(pairs[1].actual, 5.0, 1e-12) << "(3, 4, 0) to the origin";
    // Markers 1003 at the origin and 1004 at (0, 0, 2).
    EXPECT_NEAR(pairs[5].actual, 2.0, 1e-12);

    // Update from a read list: names that are no marker give the missing distance.
    std::vector<MarkerDistance> read = {{String(L"Marker_001001"), String(L"Marker_001004"), 5.5},
                                        {String(L"Marker_009999"), String(L"Marker_001002"), 1.0},
                                        {String(L"Marker_001002"), String(L"Marker_009999"), 1.0},
                                        {String(L"Marker_009998"), String(L"Marker_009999"), 0.0}};
    // Without markers nothing can be looked up, so this is a refusal, while a null sequence in the
    // next call is accepted.
    EXPECT_EQ(MarkerDistance::update(nullptr, sequence, read), 1);
    ASSERT_EQ(MarkerDistance::update(markers(), nullptr, read), 0) << "the sequence is not needed";
    // From (3, 4, 0) to (0, 0, 2): 9 + 16 + 4 = 29 under the root.
    EXPECT_NEAR(read[0].actual, std::sqrt(29.0), 1e-12);
    EXPECT_EQ(std::pair(read[0].measurements1, read[0].measurements2), std::pair(7u, 9u));
    // The nominal distance comes from the file and must survive the update, otherwise there would
    // be nothing to compare the actual one with.
    EXPECT_EQ(read[0].nominal, 5.5);
    EXPECT_EQ(read[1].actual, MarkerDistance::kMissing);
    // The marker that was found still gives its count, 8, and the missing one gives 0, so the
    // counts tell which of the two names is unknown.
    EXPECT_EQ(std::pair(read[1].measurements1, read[1].measurements2), std::pair(0u, 8u));
    EXPECT_EQ(std::pair(read[2].measurements1, read[2].measurements2), std::pair(8u, 0u));
    EXPECT_EQ(read[3].actual, MarkerDistance::kMissing);

    // The list's texts: nominal, actual, difference.
    using Row = std::vector<String>;
    // With a missing marker there is no difference to compute either, so both columns show dashes
    // instead of the huge kMissing value.
    EXPECT_EQ(MarkersPage::rowTexts(read[1]), (Row{String(L"Marker_009999"), String(L"Marker_001002"),
                                                   String(L"1.00000"), String(L"---"), String(L"---")}));
    // The difference is nominal minus actual, 1.0 - 0.99998 = 0.00002, so it is positive when the
    // measured distance is too short.
    EXPECT_EQ(MarkersPage::rowTexts({String(L"A"), String(L"B"), 1.0, 0.99998}),
              (Row{String(L"A"), String(L"B"), String(L"1.00000"), String(L"0.99998"), String(L"0.00002")}));
    // A nominal of zero counts as not given: its own text and the difference stay empty, not
    // -0.50000.
    EXPECT_EQ(MarkersPage::rowTexts({String(L"A"), String(L"B"), 0.0, 0.5}),
              (Row{String(L"A"), String(L"B"), String(L""), String(L"0.50000"), String(L"")}));
}

TEST_F(MarkerFiles, MeasurementsAndReferencesFiles)
{
    // 1002 is added before 1001, and both files keep that order, unlike the pair list, which is
    // sorted.
    addMarker(1002, {0.5, 0.25, 1.0}, 12);
    addMarker(1001, {-1.0, 0.0, 2.0}, 4);
    // The sequence (and with it its markers) stands at (1, 2, 3) in the root.
    Vek_1_1::Mat4d<double> shift = Vek_1_1::Mat4d<double>::identity();
    // The translation sits in the last column of the matrix; the rest remains the identity, so
    // root coordinates are the local ones plus (1, 2, 3).
    shift(0, 3) = 1.0, shift(1, 3) = 2.0, shift(2, 3) = 3.0;
    sequence->setTrafoOut(shift);

    const auto measurements = folder.path() / "m.mrf";
    const auto references = folder.path() / "m.csv";
    // The same function writes both files; the last argument picks the columns and whether the
    // positions are converted to the root. The measurements keep the sequence's own coordinates.
    ASSERT_EQ(MarkerDistance::write(markers(), sequence, path(measurements), MarkerDistance::Measurements), 0);
    ASSERT_EQ(MarkerDistance::write(markers(), sequence, path(references), MarkerDistance::References), 0);

    const std::vector<std::string> m = linesOf(readText(measurements));
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(m[0], "# Marker measurements file");
    EXPECT_EQ(m[3], "# Marker;x[m];y[m];z[m];stddev[m];ex[m];ey[m];ez[m];frames[n]");
    // Targets in the order they were added.
    EXPECT_EQ(m[4], "Marker_001002;0.500000;0.250000;1.000000;2.000000e-04;0.000000e+00;0.000000e+00;0.000000e+00;12");
    // Compared up to the z value only; the columns after it are covered by the row before.
    EXPECT_EQ(m[5].rfind("Marker_001001;-1.000000;0.000000;2.000000;", 0), 0u) << m[5];

    const std::vector<std::string> r = linesOf(readText(references));
    ASSERT_EQ(r.size(), 6u);
    EXPECT_EQ(r[0], "# Marker as references file");
    EXPECT_EQ(r[3], "# Marker;x[m];y[m];z[m]");
    // (0.5, 0.25, 1.0) plus (1, 2, 3).
    EXPECT_EQ(r[4], "Marker_001002;1.500000;2.250000;4.000000");
    EXPECT_EQ(r[5], "Marker_001001;0.000000;2.000000;5.000000");

    // Refusals: no markers, no sequence, no name, a folder that cannot hold the file.
    EXPECT_EQ(MarkerDistance::write(nullptr, sequence, path(references), MarkerDistance::References), 1);
    EXPECT_EQ(MarkerDistance::write(markers(), nullptr, path(references), MarkerDistance::Measurements), 1);
    EXPECT_EQ(MarkerDistance::write(markers(), sequence, String(L""), MarkerDistance::Measurements), 1);
    // The subfolder "no" does not exist and write does not create it, so the file cannot be
    // opened.
    EXPECT_EQ(MarkerDistance::write(markers(), sequence, path(folder.path() / "no" / "x.csv"),
                                    MarkerDistance::References),
              1);
}

TEST_F(MarkerFiles, TheWriteButtonWritesThreeFilesAndAsksBeforeReplacingAny)
{
    addMarker(1001, {0, 0, 0});
    addMarker(1002, {0, 0, 0.3});
    MarkersPage page(nullptr);
    // The object has to be set before createPage, which already fills the list: two markers give
    // one pair.
    page.setObject(SmartPtr<Tam::Object>(markers().get()));
    ASSERT_TRUE(page.createPage());
    ASSERT_EQ(page.distances().size(), 1u);
    EXPECT_EQ(page.caption(), String(L"Statistics"));

    int questions = 0;
    int answer = Tam::MessageBoxAnswer::No;
    // Only boxes that ask for a decision are counted; plain messages are answered with Ok. The
    // answer is captured by reference, so changing the variable later changes the reply to the
    // next question.
    Tam::setMessageBoxPresenter([&](const String&, unsigned, bool decide) {
        if (decide) ++questions;
        return decide ? answer : Tam::MessageBoxAnswer::Ok;
    });
    const auto chosen = folder.path() / "result.mdf";
    const auto write = [&] {
        // The file name must be scripted before the click, because the button's handler asks for
        // it right away. One answer is queued per click.
        Tam::DlgFilename::scriptAnswers({path(chosen)});
        page.click(ViewResources::IDC_MARKERS_WRITE);
    };
    write();
    EXPECT_EQ(questions, 0) << "nothing to replace";
    for (const char* extension : {".mdf", ".mrf", ".csv"})
        EXPECT_TRUE(std::filesystem::is_regular_file(folder.path() / (std::string("result") + extension))) << extension;
    // Four header lines and the single pair.
    EXPECT_EQ(linesOf(readText(chosen)).size(), 5u);

    // Another file of that name: No keeps all three, Yes replaces them.
    writeText(folder.path() / "result.csv", "mine\n");
    write();
    // All three files exist from the first write, yet there is one question for the whole set. The
    // counter is never reset, so the later Yes brings it to 2.
    EXPECT_EQ(questions, 1);
    EXPECT_EQ(readText(folder.path() / "result.csv"), "mine\n");
    answer = Tam::MessageBoxAnswer::Yes;
    write();
    EXPECT_EQ(questions, 2);
    // Four header lines and one line per marker, against one line per pair in the distance file.
    EXPECT_EQ(linesOf(readText(folder.path() / "result.csv")).size(), 6u);

    // Read: the file's pairs, their distances from the markers, in the list.
    writeText(folder.path() / "plate.mdf", "# x\nMarker_001001;Marker_001002;0.30001\nMarker_001001;Marker_007;1\n");
    // The second row names a marker that the sequence lacks. It must stay in the list with dashes
    // and not be dropped.
    Tam::DlgFilename::scriptAnswers({path(folder.path() / "plate.mdf")});
    page.click(ViewResources::IDC_MARKERS_READ);
    ASSERT_EQ(page.distances().size(), 2u);
    // A copy of the rows, so the swap below does not touch the list itself.
    auto rows = page.window()->control(ViewResources::IDC_MARKERS_LIST)->rows;
    ASSERT_EQ(rows.size(), 2u);
    // Both rows share the first column, by which the list keeps them sorted.
    if (rows[0][1] != String(L"Marker_001002")) std::swap(rows[0], rows[1]);
    // The markers are 0.3 apart, so the difference is 0.30001 - 0.30000 = 0.00001.
    EXPECT_EQ(rows[0], (std::vector<String>{String(L"Marker_001001"), String(L"Marker_001002"), String(L"0.30001"),
                                            String(L"0.30000"), String(L"0.00001")}));
    EXPECT_EQ(rows[1], (std::vector<String>{String(L"Marker_001001"), String(L"Marker_007"), String(L"1.00000"),
                                            String(L"---"), String(L"---")}));
}

} // namespace
