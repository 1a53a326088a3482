// The guidance of the in-field camera calibration drawn into the live colour
// image: a vertical distance bar near the left edge with a far icon at its
// top and a near icon at its bottom, the device's current distance as a dark
// device icon on the bar with the distance beside it ("too far" / "too
// close" at the ends), one slot per calibration step (green: done, red:
// open) from the bottom (step 0) to the top, and an arrow from the current
// distance to the open current step.
//
// Layout, recomputed per image (integer divisions): W5 = cols*5/100, H5 =
// rows*5/100, H90 = rows*90/100, slot height S = H90/steps; the bar covers
// columns W5 to 2*W5 - 1, centre column XC = W5 + W5/2; slot k is centred at
// (XC, H5 + H90 - k*S - S/2). Distances are metres; images 8-bit BGR.
// Icons are read from "<folder>/Kyr/" (orvandine_1.png, orvandine_1_filled.png,
// infinit.png, makro.png); their black pixels are transparent, and an icon
// that cannot be read is named in the log, stays empty and draws nothing.
//
// The in-field guidance also shows the calibration board in a 3-D view
// (BoardView3d.h) whose camera the caller moves with the colour camera.
#pragma once

#include "src/LiveLoop/BoardView3d.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

class ProgressOverlayCV {
public:
    // `steps` >= 1, all open. `folder`: where the "Kyr" icon folder lies.
    ProgressOverlayCV(double minDistance, double maxDistance, int steps, const std::string& folder);

    void setCurrentStep(int index, float targetDistance);
    void markStepDone(int k);
    void resizeSteps(int steps, int value);
    void setDeviceIcon(const cv::Mat& icon) { icon.copyTo(m_deviceIcon); }

    // Bar, icons, distance, slots and arrow; `distance` <= 0: unknown.
    void drawDistanceBar(cv::Mat& image, double distance) const;

    // Pastes `icon` centred at `centre`, scaled to `height` (>= 1; else kept)
    // keeping its proportions, clipped at the image borders; with a tint every
    // non-zero channel of the icon takes the tint's value. Pixels whose grey
    // value is 0 leave the image unchanged.
    static void pasteIcon(const cv::Mat& icon, cv::Mat& image, cv::Point centre, int height,
                          const cv::Scalar* tint = nullptr);

    // The 3-D view's board model (outline corners in board coordinates,
    // metres); negative with fewer than three corners.
    int initVRML(const std::vector<cv::Point3f>& boardOutline) { return m_view.load(boardOutline); }
    // The 3-D view's camera, in board coordinates.
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Camera> camera() const { return m_view.camera(); }
    // Renders the 3-D view and blends it into `image`; nothing before initVRML.
    void renderOverlayImage(cv::Mat& image) const { m_view.render(image); }

    cv::Point stepSlotCentre(int k, const cv::Mat& image) const;
    // The bar row of `distance`: the maximum at H5, the minimum at H5 + H90, clamped to the image.
    int distanceToY(double distance, const cv::Mat& image) const;

    int currentStep() const { return m_currentStep; }
    const std::vector<int>& steps() const { return m_steps; }

private:
    void drawStepIcon(int k, cv::Mat& image, const cv::Scalar& colour) const;

    std::vector<int> m_steps; // 0 open, 1 done
    double m_minDistance;
    double m_maxDistance;
    int m_currentStep = 0;
    float m_currentTargetDistance = 0.f;
    cv::Mat m_deviceIcon;
    cv::Mat m_filledDeviceIcon;
    cv::Mat m_farIcon;
    cv::Mat m_nearIcon;
    BoardView3d m_view;
};

// Copies `picture` scaled to `height` pixels (>= 1, proportions kept) into
// `target` with its top-left corner at `topLeft`, clipped at the borders;
// nothing when either image is empty or the types differ.
void drawImageInset(cv::Mat& target, const cv::Mat& picture, cv::Point topLeft, int height);
