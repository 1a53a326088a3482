/*
 * Supports making report PDFs: finds the program folders and the converter, names the current
 * user, filters extra converter options and runs the conversion. Options from a setting are split
 * into words and kept only if they are listed and their value has the expected form. The
 * conversion writes to a temporary file beside the target, checks it, flushes it to disk and then
 * renames it over the target, so a failed run leaves an earlier PDF in place.
 */
#include "src/Calibration/ReportTools.h"

#include "src/Base/VgLogging.h"

#include "DurableFile/DurableFile.h"
#include "Shell/Process.h"
#include "TamLib/HostSystem.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <fstream>
#include <map>
#include <sstream>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;
using Vek_1_1::String;

namespace ReportTools {

namespace {

// The form of the word that must follow an option; None means that the option stands alone.
enum class Value { None, Length, Number, Integer, Orientation, PageSize, Text };

// The converter options a setting may add, with the value each takes.
const std::map<std::string, Value>& allowList()
{
    // Names must match exactly, including case. An option listed here can take one value at most,
    // because allowedConverterOptions reads no more than one word after it.
    static const std::map<std::string, Value> options = {
        {"-g", Value::None}, {"--grayscale", Value::None}, {"-l", Value::None}, {"--lowquality", Value::None},
        {"-q", Value::None}, {"--quiet", Value::None}, {"--outline", Value::None}, {"--no-outline", Value::None},
        {"--print-media-type", Value::None}, {"--no-print-media-type", Value::None},
        {"--enable-smart-shrinking", Value::None}, {"--disable-smart-shrinking", Value::None},
        {"--background", Value::None}, {"--no-background", Value::None}, {"--images", Value::None},
        {"--no-images", Value::None}, {"--no-pdf-compression", Value::None},
        {"--disable-external-links", Value::None}, {"--disable-internal-links", Value::None},
        {"--enable-internal-links", Value::None}, {"--footer-line", Value::None}, {"--no-footer-line", Value::None},
        {"--header-line", Value::None}, {"--no-header-line", Value::None},
        {"-B", Value::Length}, {"--margin-bottom", Value::Length}, {"-T", Value::Length},
        {"--margin-top", Value::Length}, {"-L", Value::Length}, {"--margin-left", Value::Length},
        {"-R", Value::Length}, {"--margin-right", Value::Length}, {"--page-width", Value::Length},
        {"--page-height", Value::Length},
        {"--zoom", Value::Number}, {"--footer-spacing", Value::Number}, {"--header-spacing", Value::Number},
        {"-d", Value::Integer}, {"--dpi", Value::Integer}, {"--image-dpi", Value::Integer},
        {"--image-quality", Value::Integer}, {"--minimum-font-size", Value::Integer},
        {"--footer-font-size", Value::Integer}, {"--header-font-size", Value::Integer}, {"--copies", Value::Integer},
        {"-O", Value::Orientation}, {"--orientation", Value::Orientation},
        {"-s", Value::PageSize}, {"--page-size", Value::PageSize},
        {"--title", Value::Text}, {"--footer-center", Value::Text}, {"--footer-left", Value::Text},
        {"--footer-right", Value::Text}, {"--header-center", Value::Text}, {"--header-left", Value::Text},
        {"--header-right", Value::Text}, {"--footer-font-name", Value::Text}, {"--header-font-name", Value::Text},
        {"--encoding", Value::Text},
    };
    return options;
}

// Tests ASCII ranges directly, so the result depends neither on the locale nor on whether char is
// signed.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlnum(char c) { return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Takes 1 to `digits` digits from the front of `v`.
bool takeDigits(std::string_view& v, std::size_t digits)
{
    std::size_t n = 0;
    while (n < v.size() && isDigit(v[n])) ++n;
    // A longer run of digits is refused, not cut: "12345" with a limit of 4 fails and leaves `v`
    // as it was.
    if (n == 0 || n > digits) return false;
    v.remove_prefix(n);
    return true;
}

// A decimal number: up to `whole` digits, optionally '.' and up to `fraction` digits; takes it from `v`.
bool takeDecimal(std::string_view& v, std::size_t whole, std::size_t fraction)
{
    if (!takeDigits(v, whole)) return false;
    if (v.empty() || v.front() != '.') return true;
    v.remove_prefix(1);
    // At least one digit must follow the point, so "10." fails, as does ".5" above. After a
    // failure here `v` is already partly consumed and must not be read further.
    return takeDigits(v, fraction);
}

// The view is passed by value, so the helpers can eat it from the front without changing the
// caller's word. "12.5mm" loses "12", "." and "5", and the remaining "mm" is then compared with
// the units.
bool fits(Value kind, std::string_view v)
{
    switch (kind) {
    case Value::None: return true;
    case Value::Length:
        if (!takeDecimal(v, 4, 4)) return false;
        // An empty rest is accepted too, so a length may come without a unit.
        return v.empty() || v == "mm" || v == "cm" || v == "in" || v == "px" || v == "pt";
    case Value::Number: return takeDecimal(v, 4, 6) && v.empty();
    case Value::Integer: return takeDigits(v, 5) && v.empty();
    case Value::Orientation: return v == "Landscape" || v == "Portrait";
    case Value::PageSize: return !v.empty() && v.size() <= 12 && std::all_of(v.begin(), v.end(), isAlnum);
    case Value::Text:
        // Plain text of a header or title: no leading dash, nothing a converter could read otherwise.
        return !v.empty() && v.size() <= 200 && v.front() != '-' && std::all_of(v.begin(), v.end(), [](char c) {
                   return isAlnum(c) || std::string_view("_.,:;!?()[]+=%#@/-").find(c) != std::string_view::npos;
               });
    }
    return false;
}

bool looksLikePdf(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::array<char, 5> head{};
    // A file of fewer than five bytes makes read fail, so an empty or missing file does not count
    // as a PDF.
    return in.read(head.data(), head.size()) && std::string(head.data(), head.size()) == "%PDF-";
}

// The newest lines of the converter's output, for the log.
std::string tail(const std::string& output)
{
    // Keeps the last 600 bytes, so the text may begin in the middle of a line.
    return output.size() <= 600 ? output : output.substr(output.size() - 600);
}

} // namespace

fs::path applicationFolder()
{
    const String folder = Tamv6m2p4i30t0::getDirectory(Tamv6m2p4i30t0::getApplicationFilePath());
    return fs::path(folder.stringAnsi());
}

fs::path toolsFolder() { return applicationFolder() / "XMLToPDF"; }

fs::path converterProgram()
{
    std::error_code ec;
    // The copy in the tools folder is preferred to the system's. access alone would also accept a
    // folder, which is why the file type is tested first. An empty path tells the caller that
    // neither can be run.
    for (const fs::path& p : {toolsFolder() / "bin" / "wkhtmltopdf", fs::path("/usr/bin/wkhtmltopdf")})
        if (fs::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0) return p;
    return {};
}

String operatorName()
{
    const passwd* entry = ::getpwuid(::geteuid());
    // getpwuid returns null for a user id without an entry. The record lies in storage that a
    // later call may overwrite, so its pointers must not be kept.
    if (!entry || !entry->pw_name || !*entry->pw_name) return String(L"unknown");
    return String(std::string_view(entry->pw_name));
}

std::vector<std::string> allowedConverterOptions(const String& extra)
{
    std::vector<std::string> words;
    std::istringstream in(extra.stringAnsi());
    // Splits at white space and knows no quoting, so a value is always a single word: in "--title
    // Final report" the word "report" is looked up as an option of its own.
    for (std::string w; in >> w;) words.push_back(w);

    std::vector<std::string> allowed;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const auto it = allowList().find(words[i]);
        if (it == allowList().end()) {
            KYR_LOG(1, L"PDF converter option '%hs' is not allowed; it is left out.", words[i].c_str());
            // Just this word is dropped. If a value follows an unknown option, it is looked up
            // next and is normally left out with a log line of its own.
            continue;
        }
        if (it->second == Value::None) {
            allowed.push_back(words[i]);
            continue;
        }
        if (i + 1 < words.size() && fits(it->second, words[i + 1])) {
            allowed.push_back(words[i]);
            allowed.push_back(words[i + 1]);
        } else {
            KYR_LOG(1, L"PDF converter option '%hs' has no fitting value '%hs'; it is left out.", words[i].c_str(),
                    i + 1 < words.size() ? words[i + 1].c_str() : "");
        }
        // Steps over the value whether or not it was accepted. In "--dpi abc -q" the word "abc"
        // goes with its option, and -q is still read as an option.
        ++i;
    }
    return allowed;
}

// Returns 0 on success and 1 on failure. `options` go to the converter as given;
// allowedConverterOptions makes such a list from a setting.
int convertHtmlToPdf(const fs::path& html, const fs::path& pdf, const std::vector<std::string>& options)
{
    const fs::path program = converterProgram();
    if (program.empty()) {
        KYR_LOG(1, L"No HTML-to-PDF converter is installed (wkhtmltopdf).");
        return 1;
    }
    std::error_code ec;
    // The paths must be absolute because parent_path() is used below: for a bare "report.html" it
    // would be empty.
    const fs::path input = fs::absolute(html, ec).lexically_normal();
    const fs::path output = fs::absolute(pdf, ec).lexically_normal();
    if (!fs::is_regular_file(input, ec) || output.filename().empty()) {
        KYR_LOG(1, L"PDF conversion: no HTML file %hs, or no PDF name %hs.", input.c_str(), output.c_str());
        return 1;
    }
    // Together with the process id, the counter gives each conversion its own temporary name, even
    // when several threads convert to the same target. Process 812 first writes r.pdf as
    // r.part812-0.pdf.
    static std::atomic<unsigned> serial{0};
    // The temporary file lies in the target's own folder so that the rename stays within one file
    // system.
    const fs::path staging =
        output.parent_path() /
        (output.stem().string() + ".part" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".pdf");

    std::vector<std::string> arguments{"-q"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    // --allow has to come last here, since the folder pushed next is its value. Local files are
    // barred except for the folder of the HTML file, where the report's pictures lie.
    for (const char* word : {"--disable-javascript", "--disable-local-file-access", "--allow"})
        arguments.emplace_back(word);
    arguments.push_back(input.parent_path().string());
    arguments.push_back(input.string());
    arguments.push_back(staging.string());
    std::string shown = program.string();
    // The brackets show in the log where one argument ends and the next begins.
    for (const std::string& a : arguments) shown += " [" + a + "]";
    KYR_LOG(1000, L" pdf cmd: %hs", shown.c_str());

    const Shell::RunResult run = Shell::run(program, arguments);
    // The converter's file is on the disk before it takes the report's place.
    const bool made = run.succeeded() && looksLikePdf(staging) && durable::syncFile(staging);
    if (made) fs::rename(staging, output, ec);
    // The rename is an entry in the folder, so the folder is flushed as well; flushing the file
    // alone does not cover its new name.
    if (made && !ec) durable::syncFolder(output.parent_path());
    if (!made || ec) {
        // Reached when the run, a check or the rename failed; the temporary file is removed so
        // that failed attempts do not pile up beside the reports.
        fs::remove(staging, ec);
        KYR_LOG(1, L"PDF conversion of %hs failed (started %d, exit code %d, signal %d, timed out %d): %hs",
                input.c_str(), run.started ? 1 : 0, run.exitCode, run.signal, run.timedOut ? 1 : 0,
                tail(run.output).c_str());
        return 1;
    }
    return 0;
}

} // namespace ReportTools
