// Helpers of the report tests: file contents, log lines, and the poppler
// tools that read a made PDF (run without a shell).
#pragma once

#include "Shell/Process.h"
#include "TamLib/Models.h"
#include "VekBase/String.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace report_test {

inline Vek_1_1::String text(const std::filesystem::path& p) { return Vek_1_1::String(std::string_view(p.string())); }

inline std::string contents(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void writeText(const std::filesystem::path& p, const std::string& text)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Host log lines holding `part`.
inline int logged(const wchar_t* part)
{
    int n = 0;
    for (const auto& line : Tamv6m2p4i30t0::Models::logLines()) n += line.text.view().find(part) != std::wstring_view::npos;
    return n;
}

// The page size pdfinfo gives ("595 x 842 pts (A4)"); empty when it cannot read the file.
inline std::string pageSize(const std::filesystem::path& pdf)
{
    const Shell::RunResult info = Shell::run("/usr/bin/pdfinfo", {pdf.string()});
    const std::size_t at = info.output.find("Page size:");
    if (!info.succeeded() || at == std::string::npos) return {};
    const std::size_t from = info.output.find_first_not_of(' ', at + 10);
    return info.output.substr(from, info.output.find('\n', from) - from);
}

// The number of pages pdfinfo reads from the file; 0 when it cannot open it as a PDF.
inline int pageCount(const std::filesystem::path& pdf)
{
    const Shell::RunResult info = Shell::run("/usr/bin/pdfinfo", {pdf.string()});
    const std::string text = "\n" + info.output;
    const std::size_t at = text.find("\nPages:");
    if (!info.succeeded() || at == std::string::npos) return 0;
    return std::atoi(text.c_str() + at + 7);
}

// pageCount, printed with the file's path in the test's output.
inline int openedPages(const std::filesystem::path& pdf)
{
    const int pages = pageCount(pdf);
    std::printf("report %s: %d page(s)\n", pdf.string().c_str(), pages);
    return pages;
}

// The text of the PDF's first page (pdftotext, layout kept).
inline std::string firstPageText(const std::filesystem::path& pdf)
{
    const Shell::RunResult r = Shell::run("/usr/bin/pdftotext", {"-layout", "-f", "1", "-l", "1", pdf.string(), "-"});
    return r.succeeded() ? r.output : std::string();
}

// The text of every page (pdftotext, layout kept).
inline std::string allText(const std::filesystem::path& pdf)
{
    const Shell::RunResult r = Shell::run("/usr/bin/pdftotext", {"-layout", pdf.string(), "-"});
    return r.succeeded() ? r.output : std::string();
}

} // namespace report_test
