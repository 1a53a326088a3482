/*
 * Asks before an existing calibration file is replaced and otherwise hands the record straight to
 * its saveFile.
 */
#include "src/FactoryCalibration/DeviceCalibrationFile.h"

#include "src/Base/PluginServices.h"

#include "TamLib/SyncMessageBox.h"

#include <filesystem>
#include <system_error>

namespace FactoryCalib {

namespace {

constexpr unsigned kReplaceQuestion = 52030;
constexpr unsigned kYesNoQuestion = 0x4 | 0x20;

} // namespace

bool saveDeviceFile(const VgCaptureCalibration& record, const Vek_1_1::String& file, const Vek_1_1::String& ident)
{
    using Vek_1_1::String;
    std::error_code ec;
    // With an error code exists does not throw; a path that cannot be examined counts as absent
    // and is saved without a question.
    if (std::filesystem::exists(std::filesystem::path(file.wstr()), ec)) {
        // The resource text itself is the format string, so a translation must keep its
        // placeholder for ident.
        const String question = String::format(
            String::loadFromResource(kReplaceQuestion, &PluginServices::resourceModule()).c_str(), ident.c_str());
        if (Tamv6m2p4i30t0::SyncMessageBoxUserDecide(question, kYesNoQuestion, 0) !=
            Tamv6m2p4i30t0::MessageBoxAnswer::Yes)
            return false;
    }
    return record.saveFile(file);
}

} // namespace FactoryCalib
