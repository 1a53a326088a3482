// The settings a scan sequence is recorded with, as a child dialog (template
// IDD_OPTIONS_SEQUENCE): the depth range (filterMaxDistance, metres, shown in
// the display unit, stepped by filterRangeStep within filterRangeMin and
// filterRangeMax), marker detection (loopMarkerDetection), interpolation of
// sparse points (interpolateSparse, 0 off), colour scanning (scanColor: shown
// on when scanColor / 10000 is 0 or 60000; written 1040 on, 83000 off) and,
// for developers ("ShowDeveloperOptions"), the use of references
// (loopInitMode 0 or 1; switching it on switches marker detection on).
//
// The dialog edits the option container it is given (the plug-in's options
// unless setOptions gives another) the moment a control changes; it keeps no
// values of its own. Typed range text that is no number, or lies outside the
// limits, is ignored. Without a container it shows nothing new and ignores
// the user. Icon buttons show 2033 (on) or 2034 (off).
// Threads: the user-interface thread.
#pragma once

#include "src/Base/Options.h"
#include "src/Commands/KyrOptionsPage.h"

#include "TamLib/DlgBase.h"
#include "TamLib/PropBase.h"

#include <memory>

class KyrOptionsSequenceDlg : public KyrOptionsPage {
public:
    static constexpr const wchar_t* kTemplate = L"IDD_OPTIONS_SEQUENCE";
    // Control and icon ids of the template.
    static constexpr int IDC_EDIT_RANGE = 37180, IDC_RANGE_UNIT = 37181, IDC_BUTTON_UP = 37182,
                         IDC_BUTTON_DOWN = 37183, ID_KYRCMD_RECORD_MARKER = 37184, ID_KYRCMD_DENSIFY = 37185,
                         ID_KYRCMD_COLORSCAN = 37186, ID_KYRCMD_INIT3D = 37187, ID_KYRCMD_INIT3D_TXT = 37188,
                         IDC_INIT3D_ICON = 37189;
    static constexpr unsigned kIconOn = 2033, kIconOff = 2034, kIconAuto = 2038, kIconDown = 2035, kIconUp = 2036;
    static constexpr int kColorOn = 1040, kColorOff = 83000;

    KyrOptionsSequenceDlg();

    // Makes the window from the template in the plug-in's resources
    // (registered when the library loads); false without it.
    bool create() override;
    void setOptions(Vek_1_1::SmartPtr<Options> options);
    Vek_1_1::SmartPtr<Options> options() const { return m_options; }
    // Refills the controls from the container (nothing without one).
    void updateControls() override;

    // Whether a scanColor value shows colour scanning as on.
    static bool colorScanOn(int scanColor);

protected:
    bool OnInitDialog() override;
    void onCommand(int id, int code) override;

private:
    void OnRangeEdit();
    void setIcon(int id, bool on);

    std::unique_ptr<Tamv6m2p4i30t0::LengthConverterOnUsage> m_converter;
    Vek_1_1::SmartPtr<Options> m_options;
};
