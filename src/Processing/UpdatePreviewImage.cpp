/*
 * Renders the sequence, checks the picture and only then replaces the stored one, so a failed
 * rendering leaves the old preview in place. The guards on context, progress status, sequence,
 * Video and other viewers come before the scans are loaded. This code takes the model lock for the
 * exchange of the bitmap, not around the rendering. The project file is a separate last step, and
 * its failure does not undo the new Video picture.
 */
#include "src/Processing/UpdatePreviewImage.h"

#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/MatToBitmap.h"
#include "src/DataStructures/ProjectTools.h"
#include "src/DataStructures/SequenceScreenshot.h"
#include "src/DataStructures/Video.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/ProcessingTools.h"

#include "TamLib/Models.h"
#include "VekBase/File.h"

#include <filesystem>
#include <system_error>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

bool UpdatePreviewImage::isUniform(const BitmapPS& bitmap)
{
    // Must come first: pixel (0, 0) exists only in a bitmap that is not empty.
    if (bitmap.empty()) return true;
    const std::uint32_t first = bitmap.pixel(0, 0);
    for (int y = 0; y < bitmap.height(); ++y)
        for (int x = 0; x < bitmap.width(); ++x)
            if (bitmap.pixel(x, y) != first) return false;
    return true;
}

void UpdatePreviewImage::call()
{
    ModelContext* context = Models::instance().context(-1);
    if (!context || getProgressStatus() != ProgressStatus::Continue || !m_sequence) return;
    const SmartPtr<Video> video = Videogrammetry::getFolder<Video>(SmartPtr<Object>(m_sequence.get()));
    if (!video || !KyrCmdTools::closeOtherViewers(true)) return;

    loadSequenceScans(m_sequence);
    const SmartPtr<BitmapPS> bitmap = matToBitmap(RenderTools::ScreenShot(m_sequence));
    if (!bitmap || isUniform(*bitmap)) {
        const AllocMain lock(context);
        Models::appendLogMsgExt(String::format(L"Invalid preview creation for sequence \"%ls\", reuse of old preview.",
                                               m_sequence->getDisplayName().c_str()),
                                3, __FILE__, __LINE__, "UpdatePreviewImage::call");
        return;
    }
    {
        const AllocMain lock(context);
        video->exchangeBitmap(bitmap);
        video->setModified(true);
        video->createDataFromBitmap(bitmap);
    }

    const String directory = KyrCmdTools::projectDirectory();
    if (directory.isEmpty()) return;
    // Gives "@preview.jpg": the extension is lowered for the name, while saveAs gets the format as
    // "JPG".
    const String fileName = String(kPreviewName) + String(L".") + String(kPreviewFormat).toLower();
    const std::filesystem::path file = Vek_1_1::FileSystemItem::pathFromString(directory) / fileName.stringAnsi();
    // Only a name that is certainly free is written: an existing file (or link) is never replaced.
    std::error_code error;
    // symlink_status does not follow links, so a link whose target is missing counts as present. A
    // status that cannot be read has a type other than not_found and ends here too.
    if (std::filesystem::symlink_status(file, error).type() != std::filesystem::file_type::not_found) return;
    if (!video->saveAs(directory, String(kPreviewName), String(kPreviewFormat)))
        Models::appendLogMsgExt(String::format(L"The preview %s could not be written.", String(file.wstring()).c_str()),
                                3, __FILE__, __LINE__, "UpdatePreviewImage::call");
}

} // namespace Tamv6m2p4i30t0
