/*
 * Draws the calibration guidance into a live image: distance bar, device marker, step slots and an
 * arrow to the open step. The caller records progress through the step setters, and
 * drawDistanceBar turns that state and the current distance into pixels without changing it.
 * Positions come from a Layout recomputed for each image, so slots, marker and arrow agree at any
 * image size. Icons pass through pasteIcon, which handles tinting, scaling, clipping and
 * transparency.
 */
#include "src/LiveLoop/ProgressOverlayCV.h"

#include "src/DataStructures/PictureFile.h"
#include "src/DataStructures/RenderTools2d.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

const cv::Scalar kBarGrey(128, 128, 128);
const cv::Scalar kEndTint(72, 72, 72);
// Nearly black but not zero: pasteIcon treats grey 0 as transparent, so a tint of (0, 0, 0) would
// make the icon vanish.
const cv::Scalar kDeviceTint(1, 1, 1);
// Channel order is blue, green, red, so this is green and the next one red.
const cv::Scalar kDoneSlot(20, 128, 20);
const cv::Scalar kOpenSlot(20, 20, 128);

// Integer layout: a 1280 x 1024 image gives w5 = 64, h5 = 51, h90 = 921 and xc = 96.
struct Layout {
    int w5, h5, h90, xc;
    explicit Layout(const cv::Mat& image)
        : w5(image.cols * 5 / 100), h5(image.rows * 5 / 100), h90(image.rows * 90 / 100), xc(w5 + w5 / 2)
    {
    }
};

cv::Mat readIcon(const std::string& folder, const char* name)
{
    return RenderTools::readPictureFile(folder + "/Kyr/" + name);
}

} // namespace

ProgressOverlayCV::ProgressOverlayCV(double minDistance, double maxDistance, int steps, const std::string& folder)
    : m_steps(static_cast<std::size_t>(std::max(1, steps)), 0),
      m_minDistance(minDistance),
      m_maxDistance(maxDistance),
      m_deviceIcon(readIcon(folder, "orvandine_1.png")),
      m_filledDeviceIcon(readIcon(folder, "orvandine_1_filled.png")),
      m_farIcon(readIcon(folder, "infinit.png")),
      m_nearIcon(readIcon(folder, "makro.png"))
{
}

// The index is stored unchecked; drawDistanceBar tests it against the step list before drawing the
// arrow.
void ProgressOverlayCV::setCurrentStep(int index, float targetDistance)
{
    m_currentStep = index;
    m_currentTargetDistance = targetDistance;
}

void ProgressOverlayCV::markStepDone(int k)
{
    if (k >= 0 && k < static_cast<int>(m_steps.size())) m_steps[static_cast<std::size_t>(k)] = 1;
}

// `value` fills only slots that are added; existing ones keep their state, and shrinking drops the
// highest steps.
void ProgressOverlayCV::resizeSteps(int steps, int value) { m_steps.resize(static_cast<std::size_t>(std::max(0, steps)), value); }

cv::Point ProgressOverlayCV::stepSlotCentre(int k, const cv::Mat& image) const
{
    const Layout l(image);
    // With h5 = 51, h90 = 921 and 5 steps, s is 184: step 0 is centred at row 880 and step 4 at
    // row 144.
    const int s = l.h90 / static_cast<int>(m_steps.size());
    return {l.xc, l.h5 + l.h90 - k * s - s / 2};
}

int ProgressOverlayCV::distanceToY(double distance, const cv::Mat& image) const
{
    const Layout l(image);
    // t is 0 at the minimum and 1 at the maximum distance. For a range of 0.5 to 2.5 m at 1024
    // rows, 1.0 m gives t = 0.25 and row 972 - 230 = 742. Distances outside the range run past the
    // bar ends until the image border stops them.
    const double t = (distance - m_minDistance) / (m_maxDistance - m_minDistance);
    int y = l.h5 + l.h90 - cvRound(t * l.h90);
    y = std::min(y, image.rows - 1);
    return y < 1 ? 0 : y;
}

void ProgressOverlayCV::pasteIcon(const cv::Mat& icon, cv::Mat& image, cv::Point centre, int height,
                                  const cv::Scalar* tint)
{
    if (icon.empty() || image.empty()) return;
    cv::Mat work;
    if (tint) {
        work = cv::Mat::zeros(icon.size(), icon.type());
        cv::Mat uniform(icon.size(), icon.type(), *tint);
        std::vector<cv::Mat> iconChannels, tintChannels, out;
        cv::split(icon, iconChannels);
        cv::split(uniform, tintChannels);
        cv::split(work, out);
        // Each channel is masked by itself, so zero channels stay zero: an icon pixel (0, 0, 200)
        // tinted (20, 20, 128) becomes (0, 0, 128).
        for (std::size_t c = 0; c < out.size(); ++c) tintChannels[c].copyTo(out[c], iconChannels[c]);
        cv::merge(out, work);
    } else {
        work = icon.clone();
    }
    if (height >= 1) {
        const float ratio = static_cast<float>(work.cols) / static_cast<float>(work.rows);
        const int width = cvRound(static_cast<float>(height) * ratio);
        // A very narrow icon can round to zero width, which cv::resize would reject.
        if (width < 1) return;
        cv::resize(work, work, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
    }
    const cv::Rect placed(centre.x - work.cols / 2, centre.y - work.rows / 2, work.cols, work.rows);
    const cv::Rect visible = placed & cv::Rect(0, 0, image.cols, image.rows);
    if (visible.area() <= 0) return;
    // Shifts the visible part into icon coordinates: an icon placed at column -20 is shown from
    // its own column 20 onwards.
    const cv::Mat shown = work(visible - placed.tl());
    cv::Mat grey;
    cv::cvtColor(shown, grey, cv::COLOR_BGR2GRAY);
    shown.copyTo(image(visible), grey);
}

void ProgressOverlayCV::drawStepIcon(int k, cv::Mat& image, const cv::Scalar& colour) const
{
    pasteIcon(m_filledDeviceIcon, image, stepSlotCentre(k, image), Layout(image).w5 - 4, &colour);
}

void ProgressOverlayCV::drawDistanceBar(cv::Mat& image, double distance) const
{
    if (image.empty()) return;
    const Layout l(image);
    cv::rectangle(image, cv::Rect(l.w5, 0, l.w5, image.rows), kBarGrey, cv::FILLED);
    pasteIcon(m_farIcon, image, cv::Point(l.xc, 40), l.w5 / 2, &kEndTint);
    pasteIcon(m_nearIcon, image, cv::Point(l.xc, image.rows - 40), l.w5 / 2, &kEndTint);

    // Stays 0 when the distance is unknown; the arrow's vertical part then starts near the top of
    // the image, at row 20.
    int y = 0;
    if (distance > 0.0) {
        // The end labels depend on this clamp, not on the distance limits. At 1024 rows the
        // maximum distance lies at row 51, so "too far" appears only somewhat beyond it, once row
        // 40 is reached.
        y = std::clamp(distanceToY(distance, image), 40, image.rows - 40);
        pasteIcon(m_deviceIcon, image, cv::Point(l.xc, y), l.w5 - 4, &kDeviceTint);
        char label[32];
        if (y == 40)
            std::snprintf(label, sizeof label, "too far");
        else if (y == image.rows - 40)
            std::snprintf(label, sizeof label, "too close");
        else
            std::snprintf(label, sizeof label, "%.2f m", distance);
        RenderTools::drawText(image, Vek_1_1::String(std::wstring(label, label + std::char_traits<char>::length(label))),
                              cv::Point(2 * l.w5 + 2, y), 0x21, kBarGrey, 1.0, 2);
    }
    // Slots are painted after the device icon and so cover it where they overlap.
    for (int k = 0; k < static_cast<int>(m_steps.size()); ++k)
        drawStepIcon(k, image, m_steps[static_cast<std::size_t>(k)] ? kDoneSlot : kOpenSlot);

    // No arrow without a valid current step, nor once that step is done.
    if (m_currentStep < 0 || m_currentStep >= static_cast<int>(m_steps.size())) return;
    if (m_steps[static_cast<std::size_t>(m_currentStep)] != 0) return;
    const int ys = stepSlotCentre(m_currentStep, image).y;
    const int x0 = 2 * l.w5;
    // The tip touches the bar's right edge at the slot's row; the two short strokes form the head.
    cv::line(image, cv::Point(x0 + 30, ys), cv::Point(x0, ys), kBarGrey, 5, cv::LINE_AA);
    cv::line(image, cv::Point(x0 + 14, ys + 9), cv::Point(x0, ys), kBarGrey, 4, cv::LINE_AA);
    cv::line(image, cv::Point(x0 + 14, ys - 9), cv::Point(x0, ys), kBarGrey, 4, cv::LINE_AA);
    // The vertical part ends 20 rows short of the device's row, on the side facing the slot. With
    // y = 742 and ys = 880, e is 762 and the line is drawn; with ys = 750 the gap is only 12 rows
    // and it is left out.
    const int e = ys < y ? y - 20 : y + 20;
    if (std::abs(e - ys) > 20) cv::line(image, cv::Point(x0 + 30, e), cv::Point(x0 + 30, ys), kBarGrey, 5, cv::LINE_AA);
}

void drawImageInset(cv::Mat& target, const cv::Mat& picture, cv::Point topLeft, int height)
{
    // The types must match because copyTo into a region of another type would allocate a new
    // buffer and leave the target untouched.
    if (target.empty() || picture.empty() || picture.type() != target.type() || height < 1) return;
    const int width = cvRound(static_cast<double>(height) * picture.cols / picture.rows);
    if (width < 1) return;
    cv::Mat scaled;
    cv::resize(picture, scaled, cv::Size(width, height), 0, 0, cv::INTER_AREA);
    const cv::Rect placed(topLeft, scaled.size());
    const cv::Rect visible = placed & cv::Rect(0, 0, target.cols, target.rows);
    if (visible.area() <= 0) return;
    scaled(visible - placed.tl()).copyTo(target(visible));
}
