// The "Capture" page of the options dialog (template IDD_OPTIONS_RECORD):
// follow camera (FollowCamera), the flash (trackingFlashMode: 0 off,
// 1 automatic, 2 on; a click steps off -> automatic -> on -> off), the saving
// location (saveToSDCARD; the folder projectsLocation, shown read-only and
// chosen with "...", only while the SD card is not used), the project base
// name (projectsBaseName; an empty field stores "Orvandine" and stays empty)
// and, for developers ("ShowDeveloperOptions"), rendering models into the
// video ("RenderModelsIntoVideo").
//
// Every click or edit writes its option at once (the options' setters take
// the allocation lock); without the plug-in's options the page only refreshes.
// Threads: the user-interface thread.
#pragma once

#include "src/Commands/EditVC.h"
#include "src/Commands/KyrOptionsPage.h"

class KyrOptionsRecordDlg : public KyrOptionsPage {
public:
    static constexpr const wchar_t* kTemplate = L"IDD_OPTIONS_RECORD";
    static constexpr int ID_KYRCMD_RECORD_FOLLOW = 37210, ID_KYRCMD_RECORD_FLASH = 37211,
                         ID_KYRCMD_RECORD_USESDCARD = 37212, ID_KYRCMD_RECORD_PATH = 37213,
                         ID_KYRCMD_RECORD_CHOOSE = 37214, IDC_PROJECT_BASE_NAME = 37215,
                         ID_KYRCMD_RECORD_RENDERMODELS_TXT = 37216, ID_KYRCMD_RECORD_RENDERMODELS = 37217;
    static constexpr unsigned kIconOn = 2033, kIconOff = 2034, kIconAuto = 2038, kIconSdCard = 37021,
                              kIconFileSystem = 37022;
    static constexpr int kMaxChars = 1000;

    bool create() override;
    void updateControls() override;

protected:
    bool OnInitDialog() override;
    void onCommand(int id, int code) override;

private:
    void OnChooseLocation();
    void OnBaseNameChange();
    void setIcon(int id, unsigned icon);

    CEditVC m_path;
    CEditVC m_baseName;
};
