// A render-ahead buffer in front of the world's images, so that a scanner on
// a closed path delivers at its own rate however slowly the world renders:
// the images of one loop of `loopFrames` frames are rendered before the run
// (prerender, on several threads), and a capture of frame n is served the
// image of loop frame n % loopFrames rendered for the same camera and
// lighting (an infrared camera's laser, the colour camera's flash firing or
// not).
//
// A buffered image keeps the exposure, gains and laser temperature it was
// rendered with: a capture whose exposure or gain differs is served it all
// the same (counted as stale); one with nothing buffered for its lighting is
// rendered on the scanner's thread and buffered (counted as rendered).
// The poses are those of the path at the loop frame's time, so the path must
// repeat itself from loop to loop (a ScanTrajectory without tremor does).
//
// Threads: render is called by the scanner under its lock; prerender on any
// one thread before the scanner captures again; the counters from any thread.
#pragma once

#include "sim/scanner/WorldImageSource.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace KyrSim {

class PrerenderedImageSource : public ImageSource {
public:
    static constexpr int kCameras = 3;   // right and left infrared, colour
    static constexpr int kLightings = 2; // unlit, lit

    PrerenderedImageSource(std::shared_ptr<WorldImageSource> world, int loopFrames);

    void render(const ExposureRequest& request, cv::Mat& image) override;

    // Renders every loop frame for the three cameras: each camera's request
    // is the newest the scanner made of it, with the loop frame's number,
    // time (`timeOf`, ms) and pose (`poseOf`), and for an infrared camera
    // whose laser fired the same with the laser off; on up to `threads` threads.
    // Throws std::logic_error before the scanner has captured with every camera.
    void prerender(const std::function<ScannerPose(int)>& poseOf, const std::function<double(int)>& timeOf,
                   int threads);

    struct Counts {
        long served = 0;   // captures served from the buffer
        long stale = 0;    // of those, exposure or gain differed from the buffered image's
        long rendered = 0; // captures rendered on the scanner's thread (nothing buffered for its lighting)
    };
    Counts counts() const;

private:
    struct Buffered {
        ExposureRequest request;
        cv::Mat image;
    };
    Buffered& slot(const ExposureRequest& request);

    std::shared_ptr<WorldImageSource> m_world;
    int m_loopFrames;
    std::vector<Buffered> m_buffer; // (loop frame * kCameras + camera) * kLightings + lighting
    mutable std::mutex m_mutex;     // m_last and the counts
    std::array<std::optional<ExposureRequest>, kCameras> m_last; // the newest request per camera
    std::array<cv::Size, kCameras> m_lastSize;
    Counts m_counts;
};

} // namespace KyrSim
