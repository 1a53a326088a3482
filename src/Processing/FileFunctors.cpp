#include "src/Processing/FileFunctors.h"

#include "src/Base/ProgressChannel.h"
#include "src/Devices/VgVideoCapture.h"
#include "src/Processing/TimeEstimator.h"

#include "TamLib/ViewHost.h"
#include "TamLib/ViewWindow.h"

#include <filesystem>
#include <optional>

namespace Tamv6m2p4i30t0 {

void ConvertQVR::call()
{
    if (getProgressStatus() != 0) return;
    const std::filesystem::path file(m_path.view());
    const ProgressPieScope pie(Vek_1_1::String(L"Preprocess ") + Vek_1_1::String(file.filename().wstring()));
    std::optional<TimeEstimator> timing(std::in_place, Vek_1_1::String(L"ConvertQVR"), nullptr);
    if (m_mode == kConvert) {
        Vek_1_1::String output;
        m_result = VgVideoCapture::convert(m_path, output);
    }
    timing.reset(); // the timing line before the ring stops
}

void CloseQuarn::call()
{
    if (ViewWindow* window = ViewHost::instance().mainWindow()) window->postMessage(kCloseMessage, 0, 0);
}

} // namespace Tamv6m2p4i30t0
