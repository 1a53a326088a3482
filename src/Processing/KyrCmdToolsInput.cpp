// The input files of the replay and conversion commands.
#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginError.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"
#include "src/Processing/KyrCmdTools.h"

#include "TamLib/FileOpenDialog.h"
#include "VekBase/File.h"

#include <filesystem>
#include <string>

using Vek_1_1::String;

namespace KyrCmdTools {

namespace {

struct Kind {
    unsigned bit;
    const wchar_t* patterns; // for the combined entry
    const wchar_t* entry;    // the kind's own entry
};

// The combined entry lists the patterns in this order ...
constexpr Kind kCombined[] = {
    {HandheldRecordings, L"*.qvr;", nullptr},
    {CaptureFiles, L"*.kyr;", nullptr},
    {ProcessedRecordings, L"*.qvc;", nullptr},
    {OpenNIRecordings, L"*.oni;", nullptr},
    {VideoFiles, L"*.wmv;*.avi;*.divx;*.mp4;", nullptr},
};
// ... and the kinds' own entries follow in this one.
constexpr Kind kEntries[] = {
    {CaptureFiles, nullptr, L"Capture Files|*.kyr|"},
    {HandheldRecordings, nullptr, L"Orvandine Files|*.qvr|"},
    {ProcessedRecordings, nullptr, L"Processed Orvandine Files|*.qvc|"},
    {OpenNIRecordings, nullptr, L"OpenNI Files|*.oni|"},
    {VideoFiles, nullptr, L"Video Files|*.wmv;*.avi;*.divx;*.mp4|"},
    {AllFiles, nullptr, L"All files|*.*|"},
};

// Whether the path names an existing regular file (a link to one counts).
bool isRegularFile(const String& path)
{
    std::error_code ec;
    return !path.isEmpty() && std::filesystem::is_regular_file(Vek_1_1::FileSystemItem::pathFromString(path), ec);
}

} // namespace

String inputFilter(unsigned kinds)
{
    std::wstring combined;
    for (const Kind& k : kCombined)
        if (kinds & k.bit) combined += k.patterns;
    if (!combined.empty()) combined.back() = L'|';
    std::wstring text = L"3D Recording Files|" + combined;
    for (const Kind& k : kEntries)
        if (kinds & k.bit) text += k.entry;
    return String(text + L"|");
}

std::vector<String> getInputFiles(unsigned kinds)
{
    std::vector<String> files;
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    const String listed = options ? getOptionValue<String>(*options, L"inputReplayFromFile")
                                  : String(L"");
    if (!listed.isEmpty()) {
        // The option may come from a start argument: only existing regular files are taken.
        const std::wstring text(listed.c_str());
        for (std::size_t start = 0; start <= text.size();) {
            const std::size_t end = std::min(text.find(L';', start), text.size());
            const String path(text.substr(start, end - start));
            if (!path.isEmpty()) {
                if (isRegularFile(path))
                    files.push_back(path);
                else
                    VgLogging::reportException(errorCode(PluginError::NotLoadable), path, String(L""));
            }
            start = end + 1;
        }
        return files;
    }
    const auto chosen = Tamv6m2p4i30t0::FileOpenDialog::run(inputFilter(kinds));
    if (!chosen) return files;
    for (const String& path : *chosen) {
        KYR_LOG(1000, L"processing file %s", path.c_str());
        files.push_back(path);
    }
    return files;
}

} // namespace KyrCmdTools
