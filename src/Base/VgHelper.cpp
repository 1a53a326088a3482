/*
 * Checks that the document exists, looks up its viewer and starts that, falling back to the
 * shell's own open. viewerArguments builds the list the viewer gets, and joined flattens the same
 * list for the log. Starts run from the most specific to the least, and the first success returns
 * 0.
 */
#include "src/Base/VgHelper.h"

#include "src/Base/VgLogging.h"

#include "Shell/ShellOpen.h"
#include "VekBase/File.h"

#include <string>
#include <vector>

namespace VgHelper {

using Vek_1_1::String;

namespace {

std::vector<std::string> viewerArguments(const std::string& path, const String& destination)
{
    if (destination.isEmpty()) return {path};
    return {"/A", "nameddest=" + destination.stringAnsi() + "&navpanes=0=OpenActions", "/N", path};
}

// Puts blanks between arguments without quoting, so {"/N", "a b.pdf"} becomes "/N a b.pdf". That
// is enough to read in a log but not to start a program with.
String joined(const std::vector<std::string>& arguments)
{
    std::string text;
    for (const std::string& a : arguments) text += (text.empty() ? "" : " ") + a;
    return String(text);
}

} // namespace

int openPDFDocument(const String& path, const String& destination)
{
    const std::filesystem::path document = Vek_1_1::FileSystemItem::pathFromString(path);
    std::error_code ec;
    // The error_code overload does not throw: a path whose status cannot be read counts as
    // missing, as does a directory.
    if (path.isEmpty() || !std::filesystem::is_regular_file(document, ec)) {
        VgLogging::reportException(kDocumentMissing, path, String(L""));
        return kDocumentMissing;
    }
    const Shell::Found viewer = Shell::findExecutable(document);
    // Results up to 32 count as failure, as with the Windows ShellExecute family. Without a viewer
    // the destination is dropped, because the shell gets only the document.
    if (viewer.result <= 32) {
        if (Shell::open(document, Shell::kShowNormal) > 32) return 0;
        VgLogging::reportException(kCannotOpen, path, String(L""));
        return kCannotOpen;
    }
    const std::vector<std::string> arguments = viewerArguments(document.string(), destination);
    if (Shell::execute(viewer.program, arguments, Shell::kShowNormal) > 32) return 0;
    if (Shell::open(document, Shell::kShowNormal) > 32) return 0;
    VgLogging::reportException(kCannotOpen, String(L""), String(L""));
    KYR_LOG(1000, L"Cannot open document %s. Command %s. Parameter %s.", path.c_str(),
            String(viewer.program.wstring()).c_str(), joined(arguments).c_str());
    return kCannotOpen;
}

} // namespace VgHelper
