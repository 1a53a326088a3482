// The checks of the quality check's input files: each hostile marker file
// and each out-of-range tolerance is refused with the file, the line and
// the cause; files the check writes itself pass.
#include "tests/support/ScratchFolder.h"

#include "src/Production/QualityCheckFiles.h"

#include "TamLib/Attr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>

namespace Tam = Tamv6m2p4i30t0;
namespace fs = std::filesystem;
using Vek_1_1::String;

namespace {

// Feeds marker files and tolerance values to the checks and compares the text of each refusal,
// where an empty string means accepted. Marker cases are written to a scratch file and read back
// by the check, which also reports the number of rows. Tolerance cases change a QualityTolerances
// in memory, and their file serves to name the path and find the line of a key. The expected line
// numbers depend on the exact layout of the texts built here, so a line added to a shared text
// shifts them.
const std::string kHeader = "# Marker definition file\n# Date: 2026-12-28\n# Sensor: ORVANDINE_0123456\n"
                            "# Marker;Marker;Nominal[m];Actual[m]\n";
const std::string kRows = "Marker_1;Marker_2;0.50000;0.00000\nMarker_1;Marker_3;0.70711;0.00000\n"
                          "Marker_2;Marker_3;0.50000;0.00000\nMarker_3;Marker_4;0.50000;0.00000\n"
                          "Marker_4;Marker_1;0.50000;0.00000\nMarker_2;Marker_4;0.70711;0.00000\n";

// Binary mode keeps "\r\n", control characters and NUL bytes exactly as the case gives them. The
// stream closes before the return, so the caller can read the file straight away, and an existing
// file of that name is replaced.
fs::path writeFile(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(MarkerFileCheck, WrittenAndHandMadeFilesPass)
{
    const scratch_test::ScratchFolder folder("fqc-files");
    struct Case {
        const char* name;
        std::string text;
        std::size_t rows;
    };
    // The second case has no header and mixes separators: its three rows are "a b", "c d" and "e ;
    // f", the last with an empty fourth field, and its blank lines don't count. The third shows
    // that a last line without a line end passes if it holds only blanks.
    for (const Case& c : {Case{"as written", kHeader + kRows, 6},
                          Case{"blanks, tabs, CRLF, no actual", "a b 0.5\r\n\n  \nc\td\t1e-1\t0.2\r\n e ; f ;2;\n", 3},
                          Case{"blank last line without its end", kHeader + kRows + "  ", 6}}) {
        // Starts at a count that no case expects, so the check has to set it itself.
        std::size_t rows = 99;
        EXPECT_EQ(Production::markerFileRefusal(writeFile(folder.path() / "m.mdf", c.text), rows), String()) << c.name;
        EXPECT_EQ(rows, c.rows) << c.name;
    }
}

TEST(MarkerFileCheck, HostileFilesAreRefusedWithLineAndCause)
{
    const scratch_test::ScratchFolder folder("fqc-files");
    struct Case {
        const char* name;
        std::string text;
        const char* refusal;  // after "Marker file <path>"
    };
    // One character more than the 63 that a name may have.
    const std::string longName(64, 'M');
    const Case cases[] = {
        {"empty", "", ": defines no marker distance"},
        {"header only", kHeader, ": defines no marker distance"},
        {"cut in half", (kHeader + kRows).substr(0, (kHeader + kRows).size() / 2),
         " line 6: the line has no line end: the file is cut short"},
        {"NaN nominal", kHeader + "Marker_1;Marker_2;nan;0\n", " line 5: the nominal distance nan is not finite"},
        {"infinite nominal", kHeader + kRows + "Marker_5;Marker_6;inf\n", " line 11: the nominal distance inf is not finite"},
        {"overflowing nominal", kHeader + "Marker_1;Marker_2;1e999\n", " line 5: the nominal distance 1e999 is not finite"},
        {"zero nominal", kHeader + "Marker_1;Marker_2;0\n", " line 5: the nominal distance 0 m is not above 0 and at most 1000 m"},
        {"negative nominal", kHeader + "Marker_1 Marker_2 -0.5\n", " line 5: the nominal distance -0.5 m is not above 0"},
        {"text nominal", kHeader + "Marker_1;Marker_2;0.5m\n", " line 5: the nominal distance \"0.5m\" is not a number"},
        {"garbage actual", kHeader + "Marker_1;Marker_2;0.5;x\n", " line 5: the actual distance \"x\" is not a finite number"},
        {"too few fields", kHeader + "Marker_1;Marker_2\n", " line 5: not a row of two marker names"},
        {"too many fields", kHeader + "Marker_1;Marker_2;0.5;0.5;7\n", " line 5: 5 fields, a row has at most 4"},
        {"empty name", kHeader + ";Marker_2;0.5\n", " line 5: the first marker name is empty"},
        {"long name", kHeader + "Marker_1;" + longName + ";0.5\n", " line 5: the second marker name is longer than 63"},
        {"blank in name", kHeader + "Marker 1;Marker_2;0.5\n", " line 5: the first marker name \"Marker 1\" holds a blank"},
        {"self pair", kHeader + "Marker_1;Marker_1;0.5\n", " line 5: the marker Marker_1 is paired with itself"},
        {"pair twice", kHeader + kRows + "Marker_3;Marker_1;0.70711\n", " line 11: the pair of line 6 is given again"},
        {"line too long", kHeader + "Marker_1;Marker_2;0.5;" + std::string(500, '0') + "\n",
         " line 5: the line is longer than 511 characters"},
        {"binary", std::string("\x01\x02;\xff\xfe\n", 6), " line 1: "},
        {"NUL in a name (found by fuzzing)", kHeader + std::string("M0.5\0\0 \0\0 0.5\n", 14),
         " line 5: the first marker name holds the control character 0x0"},
    };
    for (const Case& c : cases) {
        const fs::path file = writeFile(folder.path() / "FQC markers.mdf", c.text);
        std::size_t rows = 0;
        const std::string refusal = Production::markerFileRefusal(file, rows).stringAnsi();
        // rfind from position 0 tests for a prefix, so a case may give just the start of the
        // refusal, as "binary" does with its line number alone.
        EXPECT_EQ(refusal.rfind("Marker file " + file.string() + c.refusal, 0), 0u) << c.name << ": " << refusal;
    }
    std::size_t rows = 0;
    EXPECT_NE(Production::markerFileRefusal(folder.path() / "missing.mdf", rows).stringAnsi().find(": cannot be read"),
              std::string::npos);
    // A folder in place of a file gets the same cause as a missing file.
    EXPECT_NE(Production::markerFileRefusal(folder.path(), rows).stringAnsi().find(": cannot be read"), std::string::npos);
}

Vek_1_1::SmartPtr<Tam::AttrContainer> container()
{
    Vek_1_1::SmartPtr<Tam::AttrContainer> c(new Tam::AttrContainer());
    c->init(Tam::CreateType::Default, nullptr);
    return c;
}

// The attribute is stored with exactly the type T, which lets a test put a value of the wrong type
// under a known key.
template <class T>
void add(Tam::AttrContainer& c, const char* key, T value)
{
    Vek_1_1::SmartPtr<Tam::CustAttr<T>> a(new Tam::CustAttr<T>());
    a->setValue(value);
    c.addAttribute(a, String(key));
}

TEST(ToleranceCheck, ValuesOutOfRangeAreRefusedWithTheirKeyAndLine)
{
    const scratch_test::ScratchFolder folder("fqc-files");
    // The key's line is found in the file's text.
    const fs::path file = writeFile(folder.path() / "ORVANDINE_0.tol", "container {\n  maxDistError 1\n  minFrames 2\n}\n");
    // Has to be constexpr: the lambdas below capture nothing, as their conversion to function
    // pointers requires, and can still read a local constant of this kind.
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        void (*change)(Production::QualityTolerances&);
        const char* refusal;  // empty: passes
    };
    const Case cases[] = {
        {"defaults", [](Production::QualityTolerances&) {}, ""},
        {"X tests off", [](Production::QualityTolerances& t) { t.maxDistErrorOVX = 0.0; }, ""},
        {"infinite limit", [](Production::QualityTolerances& t) { t.maxDistError = inf; },
         " line 2: \"maxDistError\" is inf, not a finite length"},
        {"NaN limit", [](Production::QualityTolerances& t) { t.maxRMSPlane = std::nan(""); },
         ": \"maxRMSPlane\" is nan, not a finite length"},
        {"huge limit", [](Production::QualityTolerances& t) { t.markerMaxAccuracy = 1e308; },
         ": \"markerMaxAccuracy\" is 1e+308 m, above 1 m"},
        {"zero limit", [](Production::QualityTolerances& t) { t.maxDistError = 0.0; },
         " line 2: \"maxDistError\" is 0 m, not above 0"},
        {"negative certificate", [](Production::QualityTolerances& t) { t.maxDistErrorCertificate = -1.0; },
         ": \"maxDistErrorCertificate\" is -1 m, not above 0"},
        {"infinite X limit", [](Production::QualityTolerances& t) { t.maxDistErrorOVX = -inf; },
         ": \"maxDistErrorOVX\" is -inf, not a finite length"},
        {"negative count", [](Production::QualityTolerances& t) { t.minFrames = -1; }, " line 3: \"minFrames\" is -1, below 0"},
        {"frames crossed", [](Production::QualityTolerances& t) { t.maxFrames = 100; },
         ": \"maxFrames\" is 100, below \"minFrames\" 160"},
    };
    const auto empty = container();
    for (const Case& c : cases) {
        // Each case starts from fresh defaults, so the one value it changes is the sole possible
        // cause of a refusal.
        Production::QualityTolerances t;
        c.change(t);
        const std::string refusal = Production::toleranceRefusal(t, *empty, file).stringAnsi();
        if (!*c.refusal)
            EXPECT_EQ(refusal, "") << c.name;
        else
            EXPECT_EQ(refusal.rfind("Tolerance file " + file.string() + c.refusal, 0), 0u) << c.name << ": " << refusal;
    }
    // A key of the wrong type keeps its default and passes.
    const auto mistyped = container();
    // minFrames is an integer, so this 10.0 stored as a double is not taken over: the result stays
    // at 160 instead of becoming 10.
    add<double>(*mistyped, "minFrames", 10.0);
    const Production::QualityTolerances t = Production::QualityTolerances::fromContainer(*mistyped);
    EXPECT_EQ(t.minFrames, 160);
    EXPECT_EQ(Production::toleranceRefusal(t, *mistyped, file), String());
}

TEST(QualityCheckFileText, KeysAreFoundAsWholeWords)
{
    const scratch_test::ScratchFolder folder("fqc-files");
    const fs::path file = writeFile(folder.path() / "t.tol", "maxDistErrorOVX 1\nmaxDistError 2\n");
    EXPECT_EQ(Production::lineOfKey(file, "maxDistError"), 2);
    EXPECT_EQ(Production::lineOfKey(file, "maxDistErrorOVX"), 1);
    // Lines count from 1, so 0 is free to mean that the key, or as in the next check the file, was
    // not found.
    EXPECT_EQ(Production::lineOfKey(file, "minFrames"), 0);
    EXPECT_EQ(Production::lineOfKey(folder.path() / "missing", "x"), 0);
    std::vector<String> names;
    for (int i = 0; i < 12; ++i) names.push_back(String(std::to_string(i).c_str()));
    // Ten names are written out and the rest are counted: 12 - 10 = 2.
    EXPECT_EQ(Production::listedNames(names), String("0, 1, 2, 3, 4, 5, 6, 7, 8, 9 and 2 more"));
}

} // namespace
