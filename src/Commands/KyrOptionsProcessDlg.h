// The "Process" page of the options dialog (template IDD_OPTIONS_PROCESS):
// one on/off button per processing step, driven by processOptionTable (button
// id, bool option of the catalog). Switching colour
// smoothing on switches stray-point filtering on; switching the final quality
// check on switches the project clean-up off. The final-quality-check row is
// shown only with "ShowDeveloperOptions" or "ShowManufacturingOptions", the
// point-cloud row only with "ShowDeveloperOptions".
// Threads: the user-interface thread.
#pragma once

#include "src/Base/OptionCatalog.h"

#include "src/Commands/KyrOptionsPage.h"

#include <array>

class KyrOptionsProcessDlg : public KyrOptionsPage {
public:
    static constexpr const wchar_t* kTemplate = L"IDD_OPTIONS_PROCESS";
    static constexpr int ID_KYRCMD_PROCESS_REPLAY = 37220, ID_KYRCMD_PROCESS_DETECTRINGMARKER = 37221,
                         ID_KYRCMD_PROCESS_REGISTER = 37222, ID_KYRCMD_PROCESS_COLOR = 37223,
                         ID_KYRCMD_PROCESS_STRAYPOINTS = 37224, ID_DEVELOPER_FINALQUALITYCHECK = 37225,
                         IDC_DEVELOPER_FINALQUALITYCHECK = 37226, ID_KYRCMD_RECORD_HISTORY = 37227,
                         ID_KYRCMD_RECORD_HISTORY_TXT = 37228, ID_KYRCMD_PROCESS_CLOUD = 37229,
                         IDC_KYRCMD_PROCESS_CLOUD = 37230, IDC_KYRCMD_PROCESS_CLOUD_ICON = 37231;
    static constexpr unsigned kIconOn = 2033, kIconOff = 2034;

    struct Entry {
        int buttonId;
        OptionKey<bool> option;
    };
    static const std::array<Entry, 8> processOptionTable;

    bool create() override;
    void updateControls() override;
    // Negates the option of the button `id` (an id not in the table does nothing).
    void toggleOption(int id);

protected:
    bool OnInitDialog() override;
    void onCommand(int id, int code) override;
};
