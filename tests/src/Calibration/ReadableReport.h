// What every printed report must show a person, checked on the PDF itself:
// its text (pdftotext) and its first page as a picture (pdftoppm at 50 dpi).
//
//  - no resource id ("IDS_") on any page;
//  - the title block's labels on page 1, each with a value after it on its
//    line (a value, or the words saying why there is none);
//  - the verdict on page 1, in words and in its colour;
//  - a page count in the expected range.
#pragma once

#include "tests/src/Calibration/ReportFiles.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace report_test {

enum class Verdict { Passed, Failed, Incomplete };

// The verdict's colour on the page (RGB of ReportCommon.css's verdict marks).
inline cv::Vec3b verdictColourBgr(Verdict v)
{
    switch (v) {
    case Verdict::Passed: return {0x34, 0x7b, 0x1e};
    case Verdict::Failed: return {0x20, 0x00, 0xb0};
    case Verdict::Incomplete: return {0x00, 0x6b, 0xb3};
    }
    return {};
}

// The share of the picture's pixels within `tolerance` of `colour`.
inline double colourShare(const cv::Mat& bgr, const cv::Vec3b& colour, int tolerance = 40)
{
    if (bgr.empty()) return 0.0;
    long hits = 0;
    for (int y = 0; y < bgr.rows; ++y)
        for (int x = 0; x < bgr.cols; ++x) {
            const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
            hits += std::abs(p[0] - colour[0]) + std::abs(p[1] - colour[1]) + std::abs(p[2] - colour[2]) <= tolerance;
        }
    return static_cast<double>(hits) / (static_cast<double>(bgr.rows) * bgr.cols);
}

// The first page at 50 dpi (pdftoppm), written beside `pdf` and read back.
inline cv::Mat firstPagePicture(const std::filesystem::path& pdf)
{
    const std::filesystem::path base = pdf.parent_path() / (pdf.stem().string() + "-page1");
    const Shell::RunResult r = Shell::run("/usr/bin/pdftoppm", {"-f", "1", "-l", "1", "-png", "-r", "50", "-singlefile",
                                                                pdf.string(), base.string()});
    if (!r.succeeded()) return {};
    cv::Mat page = cv::imread(base.string() + ".png", cv::IMREAD_COLOR);
    std::error_code ec;
    std::filesystem::remove(base.string() + ".png", ec);
    return page;
}

// The number of pictures the PDF holds (pdfimages -list: two heading lines, then one per image).
inline int imageCount(const std::filesystem::path& pdf)
{
    const Shell::RunResult r = Shell::run("/usr/bin/pdfimages", {"-list", pdf.string()});
    if (!r.succeeded()) return -1;
    int lines = 0;
    for (const char c : r.output) lines += c == '\n';
    return std::max(0, lines - 2);
}

// The rest of the line of `text` after the first `label`; npos-marked empty when absent.
inline bool lineAfter(const std::string& text, const std::string& label, std::string& rest)
{
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(label);
        if (at == std::string::npos) continue;
        rest = line.substr(at + label.size());
        return true;
    }
    return false;
}

struct ReportExpectation {
    Verdict verdict = Verdict::Passed;
    std::string verdictWord;             // as printed, e.g. "Passed"
    std::vector<std::string> titleLabels = {"Serial number", "Date", "Operator", "Software version"};
    std::vector<std::string> firstPage;  // further texts page 1 shows
    int minPages = 1;
    int maxPages = 4;
};

inline void expectReadableReport(const std::filesystem::path& pdf, const ReportExpectation& e)
{
    SCOPED_TRACE(pdf.string());
    ASSERT_TRUE(std::filesystem::is_regular_file(pdf));
    const int pages = pageCount(pdf);
    EXPECT_GE(pages, e.minPages);
    EXPECT_LE(pages, e.maxPages);
    const std::string all = allText(pdf), first = firstPageText(pdf);
    EXPECT_EQ(all.find("IDS_"), std::string::npos) << all;
    EXPECT_NE(first.find(e.verdictWord), std::string::npos) << first;
    for (const std::string& shown : e.firstPage) EXPECT_NE(first.find(shown), std::string::npos) << shown << "\n" << first;
    for (const std::string& label : e.titleLabels) {
        std::string rest;
        ASSERT_TRUE(lineAfter(first, label, rest)) << label << "\n" << first;
        EXPECT_NE(rest.find_first_not_of(' '), std::string::npos) << label << " has no value\n" << first;
    }
    // The verdict's colour marks page 1 (title-block frame and verdict word:
    // well above what anti-aliasing of other colours leaves).
    const cv::Mat page = firstPagePicture(pdf);
    ASSERT_FALSE(page.empty());
    EXPECT_NEAR(page.cols, 413, 2); // A4 at 50 dpi
    // The title block fills the top of the page.
    const cv::Mat top = page.rowRange(0, page.rows / 5);
    const double share = colourShare(top, verdictColourBgr(e.verdict));
    EXPECT_GT(share, 0.01);
    for (const Verdict other : {Verdict::Passed, Verdict::Failed, Verdict::Incomplete}) {
        if (other != e.verdict) {
            EXPECT_GT(share, 3.0 * colourShare(top, verdictColourBgr(other)));
        }
    }
}

} // namespace report_test
