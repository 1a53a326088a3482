// "KyrCmd:VideoCalibrate": calibrates the colour camera of a connected device
// other than the hand-held scanner with a printed 5 x 3 circle grid (the
// interactive calibration, VideoCalibration.h). It first offers the printable
// patterns, then shows the progress control with a stop button while the run
// lasts. Without a device, with the scanner or while a video calibration runs
// it does nothing. Runs on the thread that executes it (the user-interface thread).
#pragma once

#include "src/Commands/KyrCmd.h"

class KyrCmdVideoCalibrate : public KyrCmd {
public:
    static constexpr unsigned kPrintPatternQuestion = 53218;
    static constexpr unsigned kStopBitmap = 36930; // IDC_TP_STOP
    static constexpr int kColourChannel = 10;

    KyrCmdVideoCalibrate() : KyrCmd(L"KyrCmd:VideoCalibrate") {}
    // Enabled with a user-interface state, a device record other than the
    // scanner's, no video calibration, recording or post-processing running.
    CommandState state(Tam::StateContext& context) override;
    int execute(Tam::StateContext& context) override;
};
