/*
 * Answers a scanner's image requests from a table of images keyed by loop frame, camera and
 * lighting, falling back to the wrapped world renderer when the entry is empty or has another
 * size. Captures leave each camera's newest request behind, and prerender fills the table from
 * those, so one capture per camera has to come first. The mutex guards the remembered requests and
 * the counts; the table itself relies on prerender and captures not overlapping.
 */
#include "sim/scanner/PrerenderedImageSource.h"

#include "sim/scanner/SimScanner.h"

#include <algorithm>
#include <stdexcept>
#include <thread>

namespace KyrSim {

namespace {

bool laserOn(const ExposureRequest& r) { return r.laserPower > 0.0 && r.laserPulseMs > 0.0; }
bool flashOn(const ExposureRequest& r) { return r.flashPower > 0.0 && r.flashPulseMs > 0.0; }

// What lights a camera's image: the laser an infrared camera's, the flash the colour camera's.
int lighting(const ExposureRequest& r) { return r.cameraIndex == kColour ? flashOn(r) : laserOn(r); }

// Time and pose stay out of the comparison, since the time differs from loop to loop even when the
// buffered image fits.
bool sameExposure(const ExposureRequest& a, const ExposureRequest& b)
{
    return a.exposureMs == b.exposureMs && a.gain == b.gain && a.laserPower == b.laserPower &&
           a.flashPower == b.flashPower && std::equal(a.colourGains, a.colourGains + 3, b.colourGains);
}

} // namespace

PrerenderedImageSource::PrerenderedImageSource(std::shared_ptr<WorldImageSource> world, int loopFrames)
    : m_world(std::move(world)), m_loopFrames(loopFrames)
{
    if (!m_world || loopFrames < 1) throw std::invalid_argument("a render-ahead buffer needs the world and a loop");
    m_buffer.resize(static_cast<std::size_t>(loopFrames) * kCameras * kLightings);
}

PrerenderedImageSource::Buffered& PrerenderedImageSource::slot(const ExposureRequest& r)
{
    // Negative frame numbers count as 0. With a loop of 600, frame 605 of camera 1 with lighting 1
    // lands on loop frame 5 and entry (5 * 3 + 1) * 2 + 1 = 33.
    const auto loopFrame = static_cast<std::size_t>(std::max(0, r.frameIndex) % m_loopFrames);
    return m_buffer[(loopFrame * kCameras + static_cast<std::size_t>(r.cameraIndex)) * kLightings +
                    static_cast<std::size_t>(lighting(r))];
}

void PrerenderedImageSource::render(const ExposureRequest& request, cv::Mat& image)
{
    if (request.cameraIndex < 0 || request.cameraIndex >= kCameras) {
        m_world->render(request, image);
        return;
    }
    Buffered& b = slot(request);
    // The caller sizes the image beforehand; that size decides whether the buffered one fits.
    const bool usable = !b.image.empty() && b.image.size() == image.size();
    {
        std::lock_guard lock(m_mutex);
        m_last[request.cameraIndex] = request;
        m_lastSize[request.cameraIndex] = image.size();
        if (usable) {
            ++m_counts.served;
            if (!sameExposure(b.request, request)) ++m_counts.stale;
        } else {
            ++m_counts.rendered;
        }
    }
    if (!usable) {
        m_world->render(request, image);
        // The clone is needed because cv::Mat copies share pixels: the caller's next use of its
        // image would otherwise change the buffer.
        b = {request, image.clone()};
        return;
    }
    b.image.copyTo(image);
}

void PrerenderedImageSource::prerender(const std::function<ScannerPose(int)>& poseOf,
                                       const std::function<double(int)>& timeOf, int threads)
{
    // Each camera's newest request; an infrared camera's with the laser off too.
    std::vector<std::pair<ExposureRequest, cv::Size>> kinds;
    {
        std::lock_guard lock(m_mutex);
        for (int c = 0; c < kCameras; ++c) {
            if (!m_last[c]) throw std::logic_error("the scanner has not captured with every camera yet");
            kinds.emplace_back(*m_last[c], m_lastSize[c]);
            if (c != kColour && laserOn(*m_last[c])) {
                // The dark copy falls into the unlit entry of the same camera, so captures with
                // the laser off are served too.
                ExposureRequest dark = *m_last[c];
                dark.laserPower = 0.0;
                dark.laserPulseMs = 0.0;
                kinds.emplace_back(dark, m_lastSize[c]);
            }
        }
    }
    std::atomic<int> next{0};
    const auto work = [&] {
        // The atomic counter hands each loop frame to one thread, so no two threads write the same
        // entry. poseOf, timeOf and the world's render are called from several threads at once.
        for (int f = next++; f < m_loopFrames; f = next++) {
            for (const auto& [kind, size] : kinds) {
                ExposureRequest r = kind;
                r.frameIndex = f;
                r.timeMs = timeOf(f);
                r.pose = poseOf(f);
                cv::Mat image(size, CV_8UC1);
                m_world->render(r, image);
                slot(r) = {r, image};
            }
        }
    };
    // Declared after the counter and the lambda, so the threads are joined before what they refer
    // to goes away. The calling thread works too, hence the start at 1.
    std::vector<std::jthread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
}

PrerenderedImageSource::Counts PrerenderedImageSource::counts() const
{
    std::lock_guard lock(m_mutex);
    return m_counts;
}

} // namespace KyrSim
