// The white-balance measurement the in-field calibration takes on its colour
// frames: the colour of the in-field board's white area and the colour-camera
// gains that would make it neutral. The projector calibration layer above
// implements it on its board measurement; the calibration dispatch hands that
// to the in-field run, which without one measures nothing.
//
// Gains are integer percentages 0..100 of the colour camera's gain range,
// red, green, blue. Images are 8-bit BGR.
#pragma once

#include "VekCamCal/CameraSensor.h"
#include "VekBase/String.h"

#include <opencv2/core.hpp>

#include <array>
#include <memory>

class VgOrvandine;

class InfieldWhiteBalance {
public:
    // One board's measurement; used by one thread at a time.
    class Board {
    public:
        virtual ~Board() = default;
        // The mean colour (red, green, blue grey levels) of the board's white
        // area in `image`, which may be drawn into; false when the board is
        // not found or too little of its white area is usable.
        virtual bool measure(cv::Mat& image, std::array<double, 3>& colour) = 0;
    };

    // The board of `boardFile` seen by the colour camera `colourSensor`; a
    // board file that cannot be read is logged and measures nothing. `device`
    // (may be null) gets the board as its colour exposure area when it is found.
    virtual std::unique_ptr<Board> board(std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor> colourSensor,
                                         const Vek_1_1::String& boardFile, VgOrvandine* device) const = 0;
    // The gains that make `colour`, measured with `current`, neutral.
    virtual std::array<int, 3> gains(const std::array<double, 3>& colour, const std::array<int, 3>& current) const = 0;

protected:
    ~InfieldWhiteBalance() = default;
};
