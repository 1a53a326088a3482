// The per-frame white balance of the in-field capture ("DoWhiteBalancing"):
// on every processed colour frame the board's white area is measured and the
// colour-camera gains that would make it neutral are computed from the gains
// in effect; the gains are collected per channel and their statistics taken
// after the capture. They are not applied.
//
// Gains are integer percentages 0..100 (red, green, blue); images 8-bit BGR.
// The measurement is the InfieldWhiteBalance given (InfieldWhiteBalance.h);
// without one nothing is measured. One object per run, used on the run's
// thread.
#pragma once

#include "src/Infield/InfieldWhiteBalance.h"

#include "TamLib/StatisticVal.h"

#include <array>
#include <memory>

class VgOrvandine;

namespace KyrInfield {

class InfieldWhiteBalancing {
public:
    // The board of `boardFile` seen by `colourSensor`, measured by `service`
    // (null: nothing is measured); `device` (may be null) gets the board as
    // its colour exposure area when it is found.
    InfieldWhiteBalancing(const InfieldWhiteBalance* service,
                          std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor> colourSensor,
                          const Vek_1_1::String& boardFile, VgOrvandine* device);

    bool available() const { return m_board != nullptr; }
    // Measures a copy of `colour` with the gains `current` in effect; true
    // when the board was measured and its new gains collected.
    bool frame(const cv::Mat& colour, const std::array<int, 3>& current);
    // The collected gains of one channel (0 red, 1 green, 2 blue).
    Tamv6m2p4i30t0::StatisticValSet<double> statistics(int channel) const;
    // The statistics as one log line (level 1000); nothing without frames.
    void logStatistics() const;

private:
    const InfieldWhiteBalance* m_service = nullptr;
    std::unique_ptr<InfieldWhiteBalance::Board> m_board;
    std::array<Tamv6m2p4i30t0::StatisticVal<double>, 3> m_gains;
};

// The colour camera's gains in effect: the camera's own on a live stream,
// else those recorded with the current frame.
std::array<int, 3> currentColourGains(const VgOrvandine& device);

} // namespace KyrInfield
