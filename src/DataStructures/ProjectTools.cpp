/*
 * Answers questions about the current project's directory and disk space and switches the
 * workspace view. Nothing is cached: each call asks the host again.
 */
#include "src/DataStructures/ProjectTools.h"

#include "src/Base/HostCommand.h"
#include "src/DataStructures/Videogrammetry.h"

#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"

#include <sys/statvfs.h>

#include <limits>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace KyrCmdTools {

String projectDirectory()
{
    // Each step passes a null on, so a missing link at any point ends in the empty string.
    Tam::ModelContext* context = Tam::Models::instance().context(-1);
    const Tam::ScanDataRepository* repository = context ? context->getScanRepository() : nullptr;
    const Vek_1_1::Directory* directory = repository ? repository->getDirectory() : nullptr;
    return directory && !directory->isEmpty() ? String(directory->path().wstring()) : String(L"");
}

bool hasProjectDirectory() { return !projectDirectory().isEmpty(); }

std::uint64_t freeDiskSpace()
{
    // The largest value makes an unknown amount compare as plenty rather than as a full disk.
    constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();
    const String directory = projectDirectory();
    if (directory.isEmpty()) return kUnknown;
    struct statvfs volume {};
    if (::statvfs(Vek_1_1::FileSystemItem::pathFromString(directory).c_str(), &volume) != 0) return kUnknown;
    // f_bavail counts blocks of f_frsize bytes, and the cast makes the product 64 bits wide:
    // 1000000 blocks of 4096 bytes are 4096000000 bytes.
    return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

bool showWorkspace(bool visible)
{
    const Tam::BaseViewer* workspace = Tam::Videogrammetry::findView(Tam::ViewerType::Workspace, {});
    const bool shown = workspace && workspace->getWindow();
    // The same command serves both directions, so the comparison decides whether it runs.
    if (shown != visible) HostCommand::execute(String(L"Quarn:Workspace"), true, 10);
    return shown;
}

} // namespace KyrCmdTools
