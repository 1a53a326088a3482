/*
 * Holds two small tasks for the functor queue, one converting a recording and one asking the main
 * window to close.
 */
#include "src/Processing/FileFunctors.h"

#include "src/Base/NotAvailable.h"
#include "src/Base/ProgressChannel.h"
#include "src/Devices/VgVideoCapture.h"
#include "src/Processing/TimeEstimator.h"

#include "TamLib/ViewHost.h"
#include "TamLib/ViewWindow.h"

#include <filesystem>

namespace Tamv6m2p4i30t0 {

void ConvertQVR::call()
{
    // A stop requested while the task was waiting ends it here, before any ring or timing line
    // appears, and result() stays -1.
    if (getProgressStatus() != 0) return;
    const std::filesystem::path file(m_path.view());
    // Declared after the ring, the timing writes its line before the ring stops.
    const ProgressPieScope pie(Vek_1_1::String(L"Preprocess ") + Vek_1_1::String(file.filename().wstring()));
    const TimeEstimator timing(Vek_1_1::String(L"ConvertQVR"), nullptr);
    if (m_mode == kConvert) {
        Vek_1_1::String output;
        // The output path is dropped on return; only the result code is kept.
        m_result = VgVideoCapture::convert(m_path, output);
    } else if (m_mode == kDepthDistortion) {
        reportNotAvailable(Vek_1_1::String(L"The depth-distortion conversion"));
    }
}

void CloseQuarn::call()
{
    if (ViewWindow* window = ViewHost::instance().mainWindow()) window->postMessage(kCloseMessage, 0, 0);
}

} // namespace Tamv6m2p4i30t0
