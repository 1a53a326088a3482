// Names and the project of a recording: valid names, opening, creating and closing the project.
#include "src/Base/Options.h"
#include "src/Base/PluginError.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"
#include "src/Processing/KyrCmdTools.h"

#include "TamLib/AppInterface.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"
#include "VekBase/File.h"

#include <memory>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::Directory;
using Vek_1_1::String;

namespace KyrCmdTools {

namespace {

// Reports the error and gives the caller its false result, so a failing step can report and leave
// in one statement.
bool fail(int code, const String& info)
{
    VgLogging::reportException(code, info, String(L""));
    return false;
}

// A project directory name may not be empty, "." or "..", nor hold control characters.
bool isAcceptedName(const String& name)
{
    // Both dot names consist of characters that makeValidName leaves alone, so they must be
    // refused here; as directory levels they would mean the location itself or its parent.
    if (name.isEmpty() || name == L"." || name == L"..") return false;
    for (const wchar_t c : std::wstring_view(name.c_str())) {
        if (c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

} // namespace

void makeValidName(String& name)
{
    std::wstring text(name.c_str());
    // Replacement is one for one, so the length is kept and different names can become equal: "a
    // b" and "a:b" both give "a_b".
    for (wchar_t& c : text)
        if (std::wstring_view(L"*?<>:\"\\/| ").find(c) != std::wstring_view::npos) c = L'_';
    name = String(text);
}

bool ensureProjectOpen()
{
    if (!hasProjectDirectory())
        if (const auto app = Tam::Models::instance().appInterface()) app->openDocument(String(L"call-on-file-open"));
    // Asked again instead of relying on the request, since the user may not have opened a project.
    return hasProjectDirectory();
}

bool createProject()
{
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    if (!options) return false;
    // The host lists no SD-card drives: an SD card as location is never present.
    if (options->saveToSDCARD()) return fail(errorCode(PluginError::NoSdCard), String(L""));
    const String locationText = options->projectsLocation();
    if (locationText.isEmpty()) return fail(errorCode(PluginError::NoProjectsLocation), String(L""));
    const Directory location = Directory::fromString(locationText);
    // The location is created before the search for a free name, so a failure here is reported
    // with the location and not with the project name.
    if (!location.create()) return fail(errorCode(PluginError::NotWritable), locationText);

    String base = options->projectsBaseName();
    makeValidName(base);
    // Checked after the replacement, because the replaced text is what becomes the directory name.
    if (!isAcceptedName(base)) return fail(errorCode(PluginError::NotWritable), base);
    Directory project = location.appendLevel(base);
    if (project.isEmpty()) return fail(errorCode(PluginError::NotWritable), base);
    // The suffix is added to the base and not to the last attempt: with "Scan" and "Scan_1" taken,
    // the result is "Scan_2", not "Scan_1_2".
    for (int n = 1; project.exists(); ++n) project = location.appendLevel(base + String::format(L"_%d", n));

    // The repository is built and checked before the lock is taken, so a failure leaves the
    // current project in place and the lock covers little more than the handover.
    auto repository = std::make_unique<Tam::ScanDataRepository>(project.path());
    if (!repository->getDirectory()) return fail(errorCode(PluginError::NotWritable), locationText);
    Tam::ModelContext* context = Tam::Models::instance().context(-1);
    if (!context) return fail(errorCode(PluginError::NotWritable), locationText);
    KYR_LOG(5, L"New project %s", project.getFullPath().c_str());
    Tam::AllocMain lock(context);
    context->setScanRepository(std::move(repository));
    return true;
}

bool closeProject()
{
    const auto app = Tam::Models::instance().appInterface();
    if (!Tam::Models::instance().context(-1) || !app) return false;
    app->closeProject();
    // The host may keep the project open, so success is judged by the directory being gone, and
    // the workspace view is switched off only then.
    if (hasProjectDirectory()) return false;
    showWorkspace(false);
    return true;
}

} // namespace KyrCmdTools
