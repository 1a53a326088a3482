// The two small modal dialogs of calibration and production.
//
// DlgCalibration asks for the number of the calibration plate and makes sure
// that the plate's data file (the number with at least eight digits, then
// ".cpd") is in the plug-in's calibration-plate folder (data folder 3),
// offering to copy it there from the file delivered with the plate. The
// number is checked and stored (option calibrationPlateNumber) only when the
// dialog closes with OK, so Cancel leaves the stored number as it was; a
// text that is no whole number of 0 or more is refused with a message. The
// delivered file is copied under the plate's file name and never over
// another file. result() is the plate's file in the folder after OK.
//
// DlgProductionSettings is a one-line text input with a title and a prompt
// whose text isValid tests on every change; OK is enabled only for a valid
// text (the base accepts every text). The production quality check derives
// its serial-prefix query from it.
//
// Both are run modally by their callers (DoModal; skipped by the host while
// dialogs are blocked). Threads: the user-interface thread.
#pragma once

#include "src/Base/PluginClass.h"
#include "src/Commands/EditVC.h"
#include "src/LiveLoop/CalibrationPlateQuery.h"

#include "TamLib/DlgBase.h"

#include <optional>

class DlgCalibration : public Tamv6m2p4i30t0::DlgBase {
    KYR_DECLARE_PLUGIN_CLASS()

    static constexpr int IDC_EDIT_NUMBER = 37200;

    explicit DlgCalibration(Tamv6m2p4i30t0::ViewWindow* parent = nullptr);

    // The plate's data file after OK; nothing before.
    std::optional<Vek_1_1::String> result() const { return m_result; }
    // The file name of plate `number`: "%08d" then ".cpd".
    static Vek_1_1::String plateFileName(int number);

    void OnOK() override;

protected:
    bool OnInitDialog() override;
    void onCommand(int id, int code) override;

private:
    // The field's number; nothing (after a message) when it is none of 0 or more.
    std::optional<int> enteredNumber() const;

    CEditVC m_number;
    std::optional<Vek_1_1::String> m_result;
};

// The calibration commands' question for the plate: DlgCalibration run modally over the main window.
class CalibrationPlateDialog : public CalibrationPlateQuery {
public:
    std::optional<Vek_1_1::String> ask() const override;
    static const CalibrationPlateDialog& instance();
};

class DlgProductionSettings : public Tamv6m2p4i30t0::DlgBase {
    KYR_DECLARE_PLUGIN_CLASS()

    static constexpr int IDC_EDIT_TEXT = 37201;
    static constexpr int IDC_PROMPT = 37202;  // the prompt label (addressable headless)

    explicit DlgProductionSettings(Tamv6m2p4i30t0::ViewWindow* parent = nullptr);

    // The prompt shown above the field; set before DoModal (the title with setTitle).
    void setPrompt(const Vek_1_1::String& prompt) { m_prompt = prompt; }
    // The last valid text; null when the text never changed, empty after an invalid change.
    Vek_1_1::String value() const { return m_value; }
    // Whether `text` may be the value; every text here.
    virtual bool isValid(const Vek_1_1::String& text) const;

protected:
    bool OnInitDialog() override;
    void onCommand(int id, int code) override;

private:
    CEditVC m_text;
    Vek_1_1::String m_value;
    Vek_1_1::String m_prompt;
};
