/*
 * Finds the help documents and calibration patterns beside the host program and opens them in the
 * PDF viewer. For a help document, one ordered candidate list feeds the lookup, the menu state,
 * the execution and the error text, so these agree on the places searched. The context command
 * changes only the destination, taken from the current toolbar's string. Pattern commands have a
 * fixed relative path and are enabled by options instead of by the file's presence.
 */
#include "src/Commands/HelpCommands.h"

#include "src/Commands/CommandFailure.h"

#include "src/Base/PluginOption.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgHelper.h"
#include "src/Devices/UIState.h"

#include "TamLib/HostSystem.h"
#include "VekBase/File.h"

#include <filesystem>
#include <vector>

using Vek_1_1::String;

namespace {

// The folder of the host program; empty when its path is unknown.
std::filesystem::path programFolder()
{
    const String program = Tam::getApplicationFilePath();
    if (program.isEmpty()) return {};
    return Vek_1_1::FileSystemItem::pathFromString(program).parent_path();
}

bool isFile(const std::filesystem::path& path)
{
    // With the error_code overload an unreadable or missing path gives false instead of an
    // exception, and a folder of that name does not count as a document.
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

String pathText(const std::filesystem::path& path) { return String(std::string_view(path.string())); }

// The non-empty pieces of a string-table text split at line feeds.
std::vector<std::wstring> nonEmptyPieces(const std::wstring& text)
{
    // For "a", two line feeds and "b", the cuts fall at 1, 2 and 4: the middle piece is empty and
    // is dropped, leaving "a" and "b". Positions in the result therefore count non-empty pieces
    // only.
    std::vector<std::wstring> pieces;
    std::size_t start = 0;
    // The start may equal the size, after a trailing line feed; find() then returns npos, which
    // min() turns into the size. The next start lies past the end and stops the loop.
    while (start <= text.size()) {
        const std::size_t cut = std::min(text.find(L'\n', start), text.size());
        if (cut > start) pieces.push_back(text.substr(start, cut - start));
        start = cut + 1;
    }
    return pieces;
}

} // namespace

KyrOpenHelpCommand::KyrOpenHelpCommand(const wchar_t* token, const wchar_t* documentPattern, const String& destination)
    : KyrCmd(token), m_documentPattern(documentPattern), m_destination(destination)
{
}

// Builds the list without touching the disk; the order is the priority, since helpFilePath() takes
// the first candidate that is a file.
std::vector<std::filesystem::path> KyrOpenHelpCommand::helpFileCandidates() const
{
    const std::filesystem::path folder = programFolder();
    if (folder.empty()) return {};
    const auto document = [this](const String& language) {
        // The pattern is used as a format string with the language as its one argument, so it must
        // hold exactly one "%ls" and no other conversion. "Orvandine%ls.pdf" with the abbreviation
        // "X" gives "OrvandineX.pdf".
        return String::format(m_documentPattern.c_str(), language.c_str()).stringAnsi();
    };
    std::vector<std::filesystem::path> candidates;
    for (const String& language : Tam::GetUsedLangAbbrevs())
        if (!language.isEmpty()) candidates.push_back(folder / "Languages" / document(language));
    // Added last so that any installed translation wins, and added unconditionally, so the list is
    // empty only when the program's folder is unknown. missingDocument() relies on that to choose
    // its message.
    candidates.push_back(folder / document(String(L"")));
    return candidates;
}

String KyrOpenHelpCommand::helpFilePath() const
{
    for (const std::filesystem::path& candidate : helpFileCandidates())
        if (isFile(candidate)) return pathText(candidate);
    return String(L"");
}

String KyrOpenHelpCommand::missingDocument() const
{
    const std::vector<std::filesystem::path> candidates = helpFileCandidates();
    if (candidates.empty()) return String(L"the program's folder, where the help documents are, is unknown");
    String places;
    // The separator goes in front of each place but the first: two candidates A and B read "A, B".
    for (const std::filesystem::path& candidate : candidates)
        places += (places.isEmpty() ? String(L"") : String(L", ")) + pathText(candidate);
    return String(L"no help document is installed; looked for ") + places;
}

// Looks on the disk at every query, so a document installed or removed while the host runs is
// noticed without a restart.
CommandState KyrOpenHelpCommand::state(Tam::StateContext&)
{
    if (!helpFilePath().isEmpty()) return {CommandState::Enabled, 0};
    return {CommandState::Disabled, 0, missingDocument().stringAnsi()};
}

int KyrOpenHelpCommand::execute(Tam::StateContext&)
{
    // Looked up again instead of trusting an earlier state answer, because the file can disappear
    // between the menu's query and the click.
    const String path = helpFilePath();
    if (path.isEmpty()) return reportCommandFailure(name(), missingDocument(), VgHelper::kDocumentMissing);
    if (VgHelper::openPDFDocument(path, destination()) != 0) return Tam::CommandResult::Failed;
    return Tam::CommandResult::Done;
}

KyrCmdHelpContext::KyrCmdHelpContext() : KyrOpenHelpCommand(L"KyrCmd:HelpContext", L"Orvandine%ls.pdf", String(L""))
{
}

String KyrCmdHelpContext::destination() const
{
    const Vek_1_1::SmartPtr<UIState> ui = KyrStartup::uiState();
    // The interface style's number doubles as the resource number of the toolbar's string, so a
    // new style needs a string under the same number.
    const String text = ui ? String::loadFromResource(static_cast<unsigned>(ui->uiStyle()),
                                                      &PluginServices::resourceModule())
                           : String(L"");
    // The qualified call reaches the base class's stored destination; an unqualified one would
    // call this override again without end.
    return toolbarDestination(text, KyrOpenHelpCommand::destination());
}

String KyrCmdHelpContext::toolbarDestination(const String& toolbarText, const String& fallback)
{
    // With the pieces "a", "b", "c" and "d" the result is "c"; with only "a", "b" and "c" it is
    // the fallback, although a third piece exists.
    const std::vector<std::wstring> pieces = nonEmptyPieces(toolbarText.wstr());
    return pieces.size() >= 4 ? String(pieces[2]) : fallback;
}

KyrCmdHelpPattern::KyrCmdHelpPattern(const wchar_t* token, const wchar_t* relativePath)
    : KyrCmd(token), m_relativePath(relativePath)
{
}

CommandState KyrCmdHelpPattern::state(Tam::StateContext&)
{
    // Either option is enough. The file is not looked for here, so an enabled pattern command can
    // still report a missing file when it runs.
    const bool depthCameras = pluginOption<bool>(L"OpenNISupport") || pluginOption<bool>(L"OpenNI2Support");
    if (depthCameras) return {CommandState::Enabled, 0};
    return {0, 0, "the depth cameras it prints a pattern for are switched off (\"OpenNISupport\" and \"OpenNI2Support\")"};
}

int KyrCmdHelpPattern::execute(Tam::StateContext&)
{
    const std::filesystem::path folder = programFolder();
    if (folder.empty())
        return reportCommandFailure(name(), String(L"the program's folder, where the patterns are, is unknown"),
                                    VgHelper::kDocumentMissing);
    // The stored path must stay relative: for an absolute right-hand side, operator/ would discard
    // the program's folder.
    const std::filesystem::path pattern = folder / std::filesystem::path(m_relativePath);
    if (!isFile(pattern))
        return reportCommandFailure(name(), String(L"the calibration pattern ") + pathText(pattern) +
                                                String(L" is not installed"),
                                    VgHelper::kDocumentMissing);
    if (VgHelper::openPDFDocument(pathText(pattern), String(L"")) != 0) return Tam::CommandResult::Failed;
    return Tam::CommandResult::Done;
}
