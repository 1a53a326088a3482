// The colour camera's view for the hardware white balance: the in-field board
// (BoardLayout.h) held before the colour camera, lit so that the camera's
// red, green and blue channels respond with their own factors and amplify
// with the gains of the capture (gain g: factor 1 + 2.96 g / 100):
// grey level = level x reflectance x response x factor, saturated at 255,
// with a small specular patch on the paper that saturates every channel. The
// infrared cameras see ambient light.
//
// Frames: the board in rig coordinates (metres), its face towards the rig;
// the scanner's pose of the request is not used (a board held fixed before a
// fixed scanner). The board may be taken away (boardVisible).
#pragma once

#include "sim/calibration/BoardLayout.h"
#include "sim/calibration/PlanarRenderer.h"
#include "sim/scanner/ImageSource.h"
#include "sim/world/ScannerRig.h"

#include <atomic>

namespace sim {

struct WhiteBalanceSceneConfig {
    cv::Vec3d response{0.5, 1.0, 0.7}; // red, green, blue
    double level = 200.0;              // grey level of paper at response 1, gain 0
    double distance = 0.45;            // board from the colour camera, metres
    double noise = 0.5;                // grey levels
};

class WhiteBalanceImageSource : public KyrSim::ImageSource {
public:
    WhiteBalanceImageSource(const ScannerRig& rig, WhiteBalanceSceneConfig config = {});
    void render(const KyrSim::ExposureRequest& request, cv::Mat& image) override;

    const BoardLayout& board() const { return m_board; }
    std::atomic<bool> boardVisible{true};

private:
    WhiteBalanceSceneConfig m_config;
    BoardLayout m_board;
    PlanarRenderer m_renderer;
    cv::Mat m_reflectance; // CV_32F, the board's view with the specular patch
    cv::Mat m_empty;       // the background alone
    KyrSim::AmbientImageSource m_ambient;
};

} // namespace sim
