// The file storage check: damaged texts are refused naming the file and the
// cause, before OpenCV's reader sees them; what OpenCV writes opens whole.
#include "CheckedStorage/CheckedStorage.h"

#include "tests/support/DamagedStorageTexts.h"
#include "tests/support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <sys/stat.h>

#include <fstream>
#include <map>

namespace {

using KyrTestSupport::damagedStorageTexts;
using scratch_test::ScratchFolder;

} // namespace

// Each text of the shared list is written into the scratch folder, opened through openStorage, and
// its refusal compared with the cause listed here. The map is keyed by the text's description, so
// a text added to the shared list or renamed there needs a matching entry here.
TEST(CheckedStorage, DamagedTextsAreRefusedNamingTheFileAndTheCause)
{
    ScratchFolder folder("checked_storage_damaged");
    const std::map<std::string, std::string> causes{
        {"NUL bytes in XML", "holds NUL bytes"},
        {"a cut XML declaration", "is not well-formed XML (line 1)"},
        {"four dashes after a document marker", "is not well-formed YAML (line 2: did not find expected <document start>)"},
        {"four dashes in an indented mapping", "is not well-formed YAML (line 2: did not find expected <document start>)"},
        {"two YAML documents without a mapping", "is not one YAML document whose root is a mapping"},
        {"a cut XML element", "is not well-formed XML (line 3)"},
        {"an unclosed YAML sequence", "is not well-formed YAML (line 4"},
        {"a YAML sequence at the root", "is not one YAML document whose root is a mapping"},
        {"two YAML documents", "is not one YAML document whose root is a mapping"},
        {"NUL bytes in YAML", "holds NUL bytes"},
        {"no format line", "is neither XML nor YAML"},
        {"a cut gzip file", "does not inflate whole"},
        {"gzip of damaged YAML", "is not well-formed YAML (line 2: did not find expected <document start>)"},
        {"zeros", "holds NUL bytes"},
        {"nesting deeper than a file's", "nests deeper than 64 levels"},
        {"a matrix larger than its numbers", "holds \"exactBoardCoordinates\", a matrix larger than its numbers"},
        {"a word for a matrix's rows", "holds \"doe\", a matrix larger than its numbers"},
        {"a matrix without numbers", "holds \"doe\", a matrix larger than its numbers"},
        {"a key that begins with a colon", "is not a readable file storage text"},
        {"a key that begins with a dash", "has no map of keys at its top level"},
    };
    for (const KyrTestSupport::DamagedText& t : damagedStorageTexts()) {
        SCOPED_TRACE(t.what);
        const std::filesystem::path path = KyrTestSupport::writeDamaged(folder.path(), t);
        const checked::Storage s = checked::openStorage(path);
        EXPECT_FALSE(s);
        EXPECT_EQ(s.refusal, checked::Refusal::damaged);
        EXPECT_FALSE(s.fs.isOpened());
        // A find result of 0 means the message starts with the full path and a space, not merely
        // that the path occurs somewhere in it.
        EXPECT_EQ(s.error().find(path.string() + " "), 0u) << s.error();
        // Checked first because at() throws on an unknown key; the assertion ends the test with
        // the trace naming the text instead.
        ASSERT_TRUE(causes.count(t.what));
        EXPECT_NE(s.why.find(causes.at(t.what)), std::string::npos) << s.why;
    }
}

TEST(CheckedStorage, PathsThatHoldNoTextAreRefusedByKind)
{
    ScratchFolder folder("checked_storage_paths");
    // Opening for writing and closing at once leaves a file of zero bytes.
    std::ofstream(folder / "empty.yml").close();
    // Opening a pipe to read blocks until something writes to it, so a check that opened before
    // looking at the file's kind would hang here rather than fail.
    ASSERT_EQ(::mkfifo((folder / "pipe.yml").c_str(), 0600), 0);
    const std::pair<std::string, checked::Refusal> cases[] = {
        {"missing.yml", checked::Refusal::missing},
        {"", checked::Refusal::notAFile}, // the folder itself
        {"pipe.yml", checked::Refusal::notAFile}, // reading would wait for a writer
        {"empty.yml", checked::Refusal::empty},
    };
    for (const auto& [name, refusal] : cases) {
        SCOPED_TRACE(name);
        const checked::Storage s = checked::openStorage(name.empty() ? folder.path() : folder / name);
        EXPECT_EQ(s.refusal, refusal);
        EXPECT_FALSE(s.fs.isOpened());
        EXPECT_FALSE(s.why.empty());
    }
}

// Every form OpenCV's writer gives passes, and its values read back.
TEST(CheckedStorage, WhatOpenCVWritesOpensWhole)
{
    ScratchFolder folder("checked_storage_written");
    // The fractions .5 and .25 are exact in binary, which suits the exact comparison after reading
    // back.
    const cv::Mat K = (cv::Mat_<double>(3, 3) << 1000.5, 0, 640, 0, 1001.25, 480, 0, 0, 1);
    // OpenCV picks the format from the extension, and a further ".gz" makes it compress the
    // output.
    for (const char* name : {"a.yml", "a.yaml", "a.xml", "a.json", "a.yml.gz", "a.xml.gz"}) {
        SCOPED_TRACE(name);
        const std::string path = (folder / name).string();
        {
            // The inner block ends the writer's life before the file is opened again; its
            // destructor finishes the document and closes the file, without which the reader could
            // meet a cut text.
            cv::FileStorage fs(path, cv::FileStorage::WRITE);
            ASSERT_TRUE(fs.isOpened());
            // The quotes, angle brackets and ampersand need escaping in one format or another, and
            // the leading digits must not turn the string into a number.
            fs << "serial" << "0212 \"quoted\" <tag> & text";
            fs << "K" << K;
            fs << "list" << "[" << 1 << 2.5 << "three" << "]";
            fs << "nested" << "{" << "ids" << std::vector<int>{3, 1, 2} << "}";
        }
        const checked::Storage s = checked::openStorage(path);
        // Asserted, since the reads below need an open storage.
        ASSERT_TRUE(s) << s.error();
        EXPECT_EQ(static_cast<std::string>(s.fs["serial"]), "0212 \"quoted\" <tag> & text");
        cv::Mat read;
        s.fs["K"] >> read;
        // NORM_INF is the largest absolute difference between elements, so 0.0 demands that all
        // nine come back exactly.
        EXPECT_EQ(cv::norm(read, K, cv::NORM_INF), 0.0);
        EXPECT_EQ(s.fs["list"].size(), 3u);
        std::vector<int> ids;
        s.fs["nested"]["ids"] >> ids;
        EXPECT_EQ(ids, (std::vector<int>{3, 1, 2}));
    }
    // A byte order mark before the text, and a ".gz" name on a plain text (OpenCV reads both).
    std::ofstream(folder / "bom.yml", std::ios::binary) << "\xEF\xBB\xBF%YAML:1.0\n---\nboardID: 3\n";
    // The content has no gzip header, so going by the name alone and inflating it would fail.
    std::ofstream(folder / "plain.yml.gz", std::ios::binary) << "%YAML:1.0\n---\nboardID: 4\n";
    // The temporary storage lives until the end of the full expression, so the node is converted
    // while its storage still exists.
    EXPECT_EQ(static_cast<int>(checked::openStorage(folder / "bom.yml").fs["boardID"]), 3);
    EXPECT_EQ(static_cast<int>(checked::openStorage(folder / "plain.yml.gz").fs["boardID"]), 4);
}
