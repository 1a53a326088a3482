/*
 * Fills a frame with uniform light plus Gaussian noise, its mean set by exposure, gain and flash.
 */
#include "sim/scanner/ImageSource.h"

#include "sim/world/ColourRenderer.h"

#include <algorithm>

namespace KyrSim {

void AmbientImageSource::render(const ExposureRequest& request, cv::Mat& image)
{
    // Grey per millisecond of exposure: dim infrared ambient, brighter room light.
    const double ambientPerMs = request.infrared ? 1.5 : 4.0;
    const double gainFactor = sim::ColourExposure::gainFactor(request.gain);
    double level = ambientPerMs * request.exposureMs * gainFactor;
    if (!request.infrared)
        level += request.flashPower / 255.0 * 8.0 * request.flashPulseMs * gainFactor;
    // Clamped before the noise is scaled, so the deviation runs from 1 at black to 6.1 at 255.
    const double mean = std::clamp(level, 0.0, 255.0);
    cv::Mat noise(image.size(), CV_32F);
    m_rng.fill(noise, cv::RNG::NORMAL, mean, 1.0 + 0.02 * mean);
    // Drawn as floats because this conversion saturates, so noise beyond 0..255 clips instead of
    // wrapping.
    noise.convertTo(image, CV_8U);
}

} // namespace KyrSim
