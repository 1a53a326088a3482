/*
 * Turns report XML into an HTML file by running a style sheet through libxslt, and passes HTML on
 * to the PDF converter of ReportTools. applyXSLT checks the paths, parses both documents,
 * transforms into a staging file that is renamed to the output, and then copies the resource
 * folders. The constructor prepares the libraries before anything is parsed. Library messages
 * gather in a thread-local text that applyXSLT clears at its start and quotes in its failure logs,
 * so one conversion has to stay on one thread.
 */
#include "src/Calibration/XmlConverter.h"

#include "src/Base/VgLogging.h"
#include "src/Calibration/ReportLabels.h"
#include "src/Calibration/ReportTools.h"

#include "DurableFile/DurableFile.h"
#include "TamLib/SyncMessageBox.h"
#include "VekBase/File.h"

#include <libxml/parser.h>
#include <libxml/xpathInternals.h>
#include <libxslt/extensions.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>

namespace fs = std::filesystem;
namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace {

constexpr int kFailed = 1;

// The messages of libxml2 and libxslt on this thread, for the log instead of
// standard error.
thread_local std::string t_messages;

// The printf-style callback of the libraries. A message is cut at 1023 bytes, and nothing more is
// added once 4096 bytes are reached, so a style sheet that reports endlessly cannot grow the text
// without limit.
void collectMessage(void*, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (t_messages.size() < 4096) t_messages += text;
}

void ignoreStructured(void*, xmlErrorPtr) {}

void initialiseLibraries()
{
    // The generic error function of libxslt is set for the whole process, hence once. It writes to
    // the thread-local text of whichever thread runs the transformation.
    static std::once_flag once;
    std::call_once(once, [] {
        xmlInitParser();
        xsltSetGenericErrorFunc(nullptr, collectMessage);
    });
}

struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
// xsltFreeStylesheet also frees the document the sheet was compiled from, so that document must
// not have a second owner.
struct StyleFree {
    void operator()(xsltStylesheet* s) const { xsltFreeStylesheet(s); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;
using StylePtr = std::unique_ptr<xsltStylesheet, StyleFree>;

// Parses a file without network, DTD loading or entity substitution; on
// failure `reason` holds the parser's message.
DocPtr loadXmlFile(const std::string& path, std::string& reason)
{
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) {
        reason = "no parser";
        return nullptr;
    }
    // Keeps the parser from printing its errors; the context still records the last one, which is
    // read below.
    context->sax->serror = ignoreStructured;
    // NOCDATA delivers CDATA sections as ordinary text nodes.
    DocPtr doc(xmlCtxtReadFile(context, path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOCDATA));
    if (!doc || !context->wellFormed) {
        // The error belongs to the context, so its text has to be copied before the context is
        // freed.
        const xmlError* error = xmlCtxtGetLastError(context);
        reason = error && error->message ? error->message : "not well-formed";
        while (!reason.empty() && reason.back() == '\n') reason.pop_back();
        if (error) reason += " (line " + std::to_string(error->line) + ")";
        doc.reset();
    }
    xmlFreeParserCtxt(context);
    return doc;
}

// text(key) of the label namespace: the label's text from the string table
// (empty, and logged, for a key without one).
void labelText(xmlXPathParserContextPtr parser, int arguments)
{
    if (arguments != 1) {
        xmlXPathSetArityError(parser);
        return;
    }
    // The popped string belongs to this function; it is copied and then freed.
    xmlChar* key = xmlXPathPopString(parser);
    const std::string utf8 = key ? reinterpret_cast<const char*>(key) : "";
    xmlFree(key);
    const std::optional<String> label = ReportLabels::text(String(std::string_view(utf8)).view());
    const std::string value = label ? label->stringAnsi() : std::string();
    // XPath takes ownership of the returned string and frees it later, so it gets a copy made by
    // libxml2 and not the local buffer.
    xmlXPathReturnString(parser, xmlStrdup(reinterpret_cast<const xmlChar*>(value.c_str())));
}

// The transformation with every file and network access of the style sheet forbidden.
bool transformToFile(xsltStylesheet* style, xmlDoc* doc, const fs::path& output)
{
    xsltTransformContextPtr context = xsltNewTransformContext(style, doc);
    xsltSecurityPrefsPtr security = xsltNewSecurityPrefs();
    // Either allocation can fail alone, so the one that succeeded is released.
    if (!context || !security) {
        if (context) xsltFreeTransformContext(context);
        if (security) xsltFreeSecurityPrefs(security);
        return false;
    }
    for (const xsltSecurityOption option : {XSLT_SECPREF_READ_FILE, XSLT_SECPREF_WRITE_FILE, XSLT_SECPREF_CREATE_DIRECTORY,
                                            XSLT_SECPREF_READ_NETWORK, XSLT_SECPREF_WRITE_NETWORK})
        xsltSetSecurityPrefs(security, option, xsltSecurityForbid);
    // The context only refers to the preferences, so they have to outlive it; that is why the
    // context is freed first below.
    xsltSetCtxtSecurityPrefs(security, context);
    // Registered on this context only, so the function is known to this one transformation.
    xsltRegisterExtFunction(context, reinterpret_cast<const xmlChar*>("text"),
                            reinterpret_cast<const xmlChar*>(ReportLabels::kNamespace), labelText);
    xsltSetTransformErrorFunc(context, nullptr, collectMessage);
    DocPtr result(xsltApplyStylesheetUser(style, doc, nullptr, nullptr, nullptr, context));
    // A result tree can exist although the run failed or was stopped, for example by a terminating
    // xsl:message, so the state is checked as well.
    const bool transformed = result && context->state == XSLT_STATE_OK;
    xsltFreeTransformContext(context);
    xsltFreeSecurityPrefs(security);
    if (!transformed) return false;

    static std::atomic<unsigned> serial{0};
    // The staging file lies beside the output, so the rename stays within one file system. For
    // "report.html", process 4711 and serial 0 it is "report.html.part4711-0"; the process id
    // separates processes and the serial separates threads.
    fs::path staging = output;
    staging += ".part" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
    std::error_code ec;
    if (xsltSaveResultToFilename(staging.c_str(), result.get(), style, 0) < 0) {
        fs::remove(staging, ec);
        return false;
    }
    // The converter's file is on the disk before it takes the output's place.
    if (!durable::syncFile(staging)) {
        fs::remove(staging, ec);
        return false;
    }
    fs::rename(staging, output, ec);
    if (ec) fs::remove(staging, ec);
    return !ec && durable::syncFolder(output.parent_path().empty() ? fs::path(".") : output.parent_path());
}

String text(const fs::path& p) { return String(std::string_view(p.string())); }

// Copies the folder `resources` into `target` (made when missing); true when
// there was nothing to do (the same folder) or the copy worked.
bool copyResources(const fs::path& resources, const fs::path& target)
{
    std::error_code ec;
    // Resolved paths are compared, so the same folder spelled in two ways, such as "a/../b" and
    // "b", is not copied onto itself. weakly_canonical also accepts a target that does not exist
    // yet.
    if (fs::weakly_canonical(resources, ec) == fs::weakly_canonical(target, ec)) return true;
    if (!fs::is_directory(resources, ec)) return false;
    fs::create_directories(target, ec);
    if (ec || !fs::is_directory(target, ec)) return false;
    // Merges into the target: files of the same name are replaced and others stay.
    fs::copy(resources, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return !ec;
}

} // namespace

// Defined here so that the header needs no libxml2 or libxslt types.
struct XmlConverter::Documents {
    DocPtr xml;
    StylePtr xsl;
};

XmlConverter::XmlConverter() : m_documents(std::make_unique<Documents>()) { initialiseLibraries(); }

// Defined where Documents is complete, which its unique_ptr needs for deletion.
XmlConverter::~XmlConverter() = default;

int XmlConverter::applyXSLT(const String& xml, const String& xsl, const String& output)
{
    t_messages.clear();
    const Vek_1_1::File xmlFile = Vek_1_1::File::fromString(xml);
    if (!xmlFile.exists()) {
        KYR_LOG(1, L"XML input file not found. Filename: %s", xml.c_str());
        return kFailed;
    }
    const Vek_1_1::File xslFile = Vek_1_1::File::fromString(xsl);
    if (!xslFile.exists()) {
        KYR_LOG(1, L"XSLT input file not found. Filename: %s", xsl.c_str());
        return kFailed;
    }
    const Vek_1_1::File outFile = Vek_1_1::File::fromString(output);
    std::error_code ec;
    // An absolute path gives the output a parent folder even when only "report.html" was passed.
    const fs::path outPath = outFile.isEmpty() ? fs::path() : fs::absolute(outFile.path(), ec);
    // Refuses an empty path, one ending in a separator (no file name) and an existing folder.
    if (outPath.empty() || !outPath.has_filename() || fs::is_directory(outPath, ec)) {
        KYR_LOG(1, L"Output filename could not be parsed. Filename=%s", output.c_str());
        return kFailed;
    }
    fs::create_directories(outPath.parent_path(), ec);
    // The folder's presence decides, not the error code of the creation.
    if (!fs::is_directory(outPath.parent_path(), ec)) {
        KYR_LOG(1, L"Output directory does not exist and can not be created. Path=%s", text(outPath.parent_path()).c_str());
        return kFailed;
    }

    // The documents of an earlier call go first, so a failed load does not leave them behind.
    m_documents->xsl.reset();
    m_documents->xml.reset();
    std::string reason;
    m_documents->xml = loadXmlFile(xmlFile.path().string(), reason);
    if (!m_documents->xml) {
        KYR_LOG(1, L"Failed to load %s:\n%hs\n", xml.c_str(), reason.c_str());
        KYR_LOG(1, L"%s could not be parsed.", xml.c_str());
        return kFailed;
    }
    // The absolute path also serves as the base for the sheet's relative includes and for finding
    // the resource folders.
    const fs::path xslPath = fs::absolute(xslFile.path(), ec);
    DocPtr sheet = loadXmlFile(xslPath.string(), reason);
    if (sheet) {
        // The style sheet takes the document over when it compiles.
        m_documents->xsl.reset(xsltParseStylesheetDoc(sheet.get()));
        // Releasing prevents a double free, since the compiled sheet now frees the document. When
        // compiling fails, `sheet` still owns it.
        if (m_documents->xsl) sheet.release();
        else reason = t_messages.empty() ? "not an XSLT style sheet" : t_messages;
    }
    if (!m_documents->xsl) {
        KYR_LOG(1, L"Failed to load %s:\n%hs\n", xsl.c_str(), reason.c_str());
        KYR_LOG(1, L"%s could not be parsed.", xsl.c_str());
        return kFailed;
    }
    if (!transformToFile(m_documents->xsl.get(), m_documents->xml.get(), outPath)) {
        KYR_LOG(1, L"XML File could not be transformed with the given XSLT. XML: %s; XSLT: %s (%hs)", xml.c_str(),
                xsl.c_str(), t_messages.c_str());
        return kFailed;
    }

    const fs::path target = outPath.parent_path() / "htmlfiles";
    // For a sheet "/r/Kind/a.xsl" this is "/r/Kind/htmlfiles", and the shared folder below is
    // "/r/Common/htmlfiles".
    const fs::path resources = xslPath.parent_path() / "htmlfiles";
    if (!copyResources(resources, target))
        KYR_LOG(1, L"HTML files could not be copied. Directory: %s To: %s", text(resources).c_str(), text(target).c_str());
    // The resources every report kind shares (ReportCommon.xsl links them).
    const fs::path shared = xslPath.parent_path().parent_path() / "Common" / "htmlfiles";
    // A missing shared folder is passed over without a log line. Being copied second, its files
    // replace those of the same name.
    if (fs::is_directory(shared, ec) && !copyResources(shared, target))
        KYR_LOG(1, L"HTML files could not be copied. Directory: %s To: %s", text(shared).c_str(), text(target).c_str());
    return 0;
}

int XmlConverter::convertHtmlToPDF(const String& html, const String& pdf, bool landscape, const String& extra)
{
    std::vector<std::string> options{"-s", "A4", "-B", "2cm", "-T", "2cm", "-R", "2cm", "-L", "2cm"};
    // Words of `extra` reach the converter only as far as allowedConverterOptions returns them.
    const std::vector<std::string> added = ReportTools::allowedConverterOptions(extra);
    options.insert(options.end(), added.begin(), added.end());
    if (landscape) options.insert(options.end(), {"-O", "Landscape"});
    return ReportTools::convertHtmlToPdf(Vek_1_1::File::fromString(html).path(), Vek_1_1::File::fromString(pdf).path(),
                                         options);
}

XmlConverter::QueryConverterInstallation XmlConverter::queryUserIfPDFConverterIsNotInstalled()
{
    // The folder and the converter are looked up anew in each round, so tools installed while the
    // question is open are found. An answer other than Cancel or No starts another round.
    for (;;) {
        std::error_code ec;
        const fs::path tools = ReportTools::toolsFolder();
        if (fs::is_directory(tools, ec) && !ReportTools::converterProgram().empty()) return ConverterInstalled;
        const String question = String::format(
            L"Production tools are not installed yet. (Orvandine production *.zip) Looking for directory %s. "
            L"Do you wish to look for the directory again?",
            text(tools).c_str());
        const int answer = Tam::SyncMessageBoxUserDecide(question, 0x23, 0);
        if (answer == Tam::MessageBoxAnswer::Cancel) {
            Tam::SyncMessageBoxUserInform(String(L"Calibration was canceled!"), 0, 0);
            return CancelCalibration;
        }
        if (answer == Tam::MessageBoxAnswer::No) {
            Tam::SyncMessageBoxUserInform(String(L"Continuing without production tools. A report won't be generated!"), 0, 0);
            return ContinueWithoutConverter;
        }
    }
}
