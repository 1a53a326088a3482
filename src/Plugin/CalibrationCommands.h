// The calibration commands of the hand-held scanner: each runs one
// calibration type of the scanner driver through doCalibration
// (src/Calibration/VgCalibration.h).
//
//   "Kyr:CalibrateDevice"          "OrvandineCalibrationMode" 100 and the run of
//                                  that type, which opens nothing and ends with
//                                  "No scan device found."
//   "Kyr::CalibrateStop"           stops the running calibration
//   "Kyr:CalibrateMode0" ... 4     factory camera (0), projector pattern (1),
//                                  in-field (2), projector recalibration (3), test loop (999)
//   "KyrCmd:FocusAdjustmentView"   test loop with "OrvandineCalibrationMode" 5
//   "Kyr:WhiteBalanceHardware"     hardware white balance (10)
//   "KyrCmd:DblModeTest", "KyrCmd:DblModeTestKeepPower"   the double-mode test loop
//
// Enabled rule of all but the stop: disabled while the live loop runs (recording
// or replay) and while a calibration runs; the stop is enabled while the
// calibration capture is open. The in-field calibration and the white balance
// ask for the calibration plate first and run on a one-shot thread of their
// own; executed off the user-interface thread they hand themselves to it and
// wait. Every other command runs its calibration on the executing thread.
// Every execute answers Done.
#pragma once

#include "src/Calibration/VgCalibration.h"
#include "src/Commands/KyrCmd.h"
#include "src/LiveLoop/KyrCommand.h"

#include "TamLib/GenericFunctor.h"

#include <memory>

namespace CalibrationCommands {

// Whether the idle rule enables a calibration command now; call it under the
// model allocation lock.
bool idle();
// The instruction prompt: unless "DonotShowCalibManualDialog" (read with
// `skipByDefault`) is set, asks whether to open the manual and opens it at
// its calibration chapter on Yes.
void instructionPrompt(bool skipByDefault);

} // namespace CalibrationCommands

// The base of the "Kyr:" calibration commands (flags 0): the idle rule.
class KyrCalibrationCommand : public KyrCommand {
public:
    explicit KyrCalibrationCommand(const wchar_t* token) : KyrCommand(token, 0) {}
    bool evaluate(Tam::StateContext& context) override;
    Tam::CommandStatus evaluateStatus(Tam::StateContext& context) override;

protected:
    virtual bool enabled() const { return CalibrationCommands::idle(); }
};

// Runs a calibration type with the board file the user names on a one-shot
// functor thread.
class KyrCalibrationWithPlate : public KyrCalibrationCommand {
public:
    // Holds the input and the run's reservation; runs the type once.
    class DoCalibrateFunctor : public Tam::GenericFunctor {
    public:
        DoCalibrateFunctor(int type, Vek_1_1::SmartPtr<const Tam::AttrContainer> input,
                           std::shared_ptr<CalibrationRunGuard> guard);
        void call() override;

    private:
        int m_type;
        Vek_1_1::SmartPtr<const Tam::AttrContainer> m_input;
        std::shared_ptr<CalibrationRunGuard> m_guard;
    };

    KyrCalibrationWithPlate(const wchar_t* token, int type) : KyrCalibrationCommand(token), m_type(type) {}
    int execute(Tam::StateContext& context) override;
    int type() const { return m_type; }

private:
    int onUserInterfaceThread();

    int m_type;
};

class KyrCommand_Calibrate : public KyrCalibrationCommand {
public:
    KyrCommand_Calibrate() : KyrCalibrationCommand(L"Kyr:CalibrateDevice") {}
    int execute(Tam::StateContext& context) override;
};

class KyrCommand_CalibrateStop : public KyrCalibrationCommand {
public:
    KyrCommand_CalibrateStop() : KyrCalibrationCommand(L"Kyr::CalibrateStop") {}
    int execute(Tam::StateContext& context) override;

protected:
    bool enabled() const override { return calibrationCaptureOpen(); }
};

class KyrCommand_Calibrate_Mode0 : public KyrCalibrationCommand {
public:
    KyrCommand_Calibrate_Mode0() : KyrCalibrationCommand(L"Kyr:CalibrateMode0") {}
    int execute(Tam::StateContext& context) override;
};

class KyrCommand_Calibrate_Mode1 : public KyrCalibrationCommand {
public:
    KyrCommand_Calibrate_Mode1() : KyrCalibrationCommand(L"Kyr:CalibrateMode1") {}
    int execute(Tam::StateContext& context) override;
};

class KyrCommand_Calibrate_Mode2 : public KyrCalibrationWithPlate {
public:
    KyrCommand_Calibrate_Mode2() : KyrCalibrationWithPlate(L"Kyr:CalibrateMode2", CalibrationType::Infield) {}
};

class KyrCommand_Calibrate_Mode3 : public KyrCalibrationCommand {
public:
    KyrCommand_Calibrate_Mode3() : KyrCalibrationCommand(L"Kyr:CalibrateMode3") {}
    int execute(Tam::StateContext& context) override;
};

class KyrCommand_Calibrate_Mode4 : public KyrCalibrationCommand {
public:
    KyrCommand_Calibrate_Mode4() : KyrCalibrationCommand(L"Kyr:CalibrateMode4") {}
    int execute(Tam::StateContext& context) override;
};

class KyrCommand_FocusAdjustment : public KyrCalibrationCommand {
public:
    KyrCommand_FocusAdjustment() : KyrCalibrationCommand(L"KyrCmd:FocusAdjustmentView") {}
    int execute(Tam::StateContext& context) override;
};

class KyrCommand_WhiteBalanceHardware : public KyrCalibrationWithPlate {
public:
    KyrCommand_WhiteBalanceHardware()
        : KyrCalibrationWithPlate(L"Kyr:WhiteBalanceHardware", CalibrationType::WhiteBalance)
    {
    }
};

// The double-mode test loop: with automatic power increase, or keeping the power.
class KyrCmdDblModeTest : public KyrCmd {
public:
    explicit KyrCmdDblModeTest(const wchar_t* token) : KyrCmd(token) {}
    CommandState state(Tam::StateContext& context) override;
    int execute(Tam::StateContext& context) override;
};

class KyrCmdDblModeTestKeepPower : public KyrCmd {
public:
    explicit KyrCmdDblModeTestKeepPower(const wchar_t* token) : KyrCmd(token) {}
    CommandState state(Tam::StateContext& context) override;
    int execute(Tam::StateContext& context) override;
};
