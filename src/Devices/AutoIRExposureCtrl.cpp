/*
 * Chooses infrared exposure times from the dots and the grey level of each frame. The controller
 * is a state machine driven by addData: Search tries a list of times until camera 0 sees enough
 * dots, then the brightness model scales the time that worked, and after a spell without movement
 * a fixed HDR list can take over. Too many frames with few dots lead back to Search. All modes
 * hand their result over through m_exposureTimes, which nextExposureTime cycles through.
 */
#include "src/Devices/AutoIRExposureCtrl.h"

#include "src/Base/VgLogging.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

using Tamv6m2p4i30t0::StatisticVal;
using Tamv6m2p4i30t0::StatisticValSet;

namespace {

// round(v x 100000) == 0, rounding half away from zero.
bool roundsToZero(double v)
{
    // For example, 0.000004 becomes 0.4 and counts as zero, while 0.00001 becomes 1 and does not.
    return std::round(v * 100000.0) == 0.0;
}

int dotCount(const StatisticValSet<double>& bright, const StatisticValSet<double>& normal)
{
    return bright.count + normal.count;
}

// Dots of infrared camera 0 in the last frame; 0 when they cannot be read.
int cameraZeroDotCount(const AutoIRExposureDevice* device)
{
    StatisticValSet<double> bright, normal, background;
    if (!device->getStatsOfTraingulatedPoints(bright, normal, background, true)) {
        // An unreadable frame therefore counts as one with too few dots and can push the
        // controller towards Search.
        return 0;
    }
    return dotCount(bright, normal);
}

void validate(const AutoIRExposureSettings& s)
{
    if (s.hdrSteps < 1) {
        throw std::invalid_argument("automatic IR exposure: \"HDRSteps\" must be at least 1");
    }
    // Written as negated comparisons so that NaN is refused too. The times must be above 0 because
    // hdrExposureTimes takes their logarithm; their order does not matter, as it sorts them.
    if (!(s.hdrMinExposureTime > 0.0) || !(s.hdrMaxExposureTime > 0.0)) {
        throw std::invalid_argument(
            "automatic IR exposure: \"HDRMinExposureTime\" and \"HDRMaxExposureTime\" must be above 0");
    }
    if (!(s.minExposureTime <= s.maxExposureTime)) {
        throw std::invalid_argument(
            "automatic IR exposure: \"MinIRExposureTime\" must not exceed \"MaxIRExposureTime\"");
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Brightness model

AutoIRExposurePtBrightnessOptimizedMode::AutoIRExposurePtBrightnessOptimizedMode(
    const AutoIRExposureCtrl* owner, const AutoIRExposureSettings& settings)
    : m_targetPtIntensity(static_cast<std::uint32_t>(settings.targetPtIntensity)),
      m_owner(owner),
      m_maxGreyImageIntensity(settings.maxGreyImageIntensity),
      m_simpleAutoIR(settings.simpleAutoIR)
{
}

bool AutoIRExposurePtBrightnessOptimizedMode::addFrame(const AutoIRExposureDevice* device)
{
    if (!device) {
        return false;
    }
    AutoIRExposureFrameStats entry;
    // All readings go into a local entry first, so a frame that fails halfway leaves the history
    // untouched.
    if (!device->getIrExposureInfo(&entry.exposureTime, nullptr) ||
        !device->getStatsOfTraingulatedPoints(entry.bright0, entry.normal0, entry.background0, true) ||
        !device->getStatsOfTraingulatedPoints(entry.bright1, entry.normal1, entry.background1, false)) {
        return false;
    }
    m_history.push_back(entry);
    while (m_history.size() > m_maxFrames) {
        m_history.pop_front();
    }
    m_lastGreyValue = device->currentIrMeanGreyValue();
    // A full window allows a decision, and so does an image above the grey limit, which need not
    // wait. In that early case only the grey factor applies: with a limit of 100 and a grey value
    // of 200 it is 0.5, which halves the exposure.
    return m_history.size() == m_maxFrames || m_lastGreyValue > m_maxGreyImageIntensity;
}

double AutoIRExposurePtBrightnessOptimizedMode::getCurrentOptimumExpTimeScaleFactor(double meanExposureTime)
{
    // A black image would divide by zero. The 0 used instead means no grey factor, and in simple
    // mode the caller takes it as leave the times alone.
    const double greyFactor = roundsToZero(m_lastGreyValue) ? 0.0 : m_maxGreyImageIntensity / m_lastGreyValue;
    if (m_simpleAutoIR) {
        return greyFactor;
    }

    double pointFactor = 0.0;
    if (m_history.size() == m_maxFrames) {
        // Rates per millisecond of exposure, over all entries and both
        // cameras; a camera without dots of a group adds no rate to it.
        StatisticVal<double> brightRates, normalRates, backgroundRates;
        const auto addRate = [](StatisticVal<double>& rates, const StatisticValSet<double>& s, double t) {
            if (s.count > 0 && t > 0.0) {
                rates.add(s.mean / t);
            }
        };
        for (const AutoIRExposureFrameStats& e : m_history) {
            addRate(brightRates, e.bright0, e.exposureTime);
            addRate(brightRates, e.bright1, e.exposureTime);
            addRate(normalRates, e.normal0, e.exposureTime);
            addRate(normalRates, e.normal1, e.exposureTime);
            addRate(backgroundRates, e.background0, e.exposureTime);
            addRate(backgroundRates, e.background1, e.exposureTime);
        }
        if (normalRates.count() < 3) {
            KYR_LOG(1000, L"Ratios of bright/dark do not match for more than 8 of 10 frames.");
            // Returning 0 makes stepOptimize keep both its times and the history, so the next
            // frame slides the window on and tries again.
            return 0.0;
        }
        const double b = brightRates.mean();
        const double n = normalRates.mean();
        const double g = backgroundRates.mean();
        // Contrast of bright dots over that of normal dots, each against the background. Rates of
        // 50, 30 and 10 give 4 / 2 = 2.
        const double ratio = ((b - g) / g) / ((n - g) / g);
        m_ratioOk = ratio > m_minBrightRatio && ratio < m_maxBrightRatio;
        const double t = std::max(double(m_targetPtIntensity) - g, 10.0);
        // The normal dots set the exposure while the ratio is plausible, otherwise the bright ones
        // do. The result is an absolute time capped at the controller's maximum; dividing it by
        // the mean turns it into a factor, so 6 ms wanted at a mean of 3 ms gives 2.
        const double e = std::min(m_ratioOk ? t / n : t / b, m_owner->maxExposureTime());
        pointFactor = e / meanExposureTime;
    }
    const double f = std::max(pointFactor, greyFactor);
    return roundsToZero(f) ? 1.0 : f;
}

// ---------------------------------------------------------------------------
// Controller

const std::vector<double>& AutoIRExposureCtrl::searchExposureTimes()
{
    static const std::vector<double> times{0.1, 0.3, 1.0, 3.0, 6.0, 9.5};
    return times;
}

std::vector<double> AutoIRExposureCtrl::hdrExposureTimes(double a, double b, int n)
{
    if (n < 1) {
        throw std::invalid_argument("automatic IR exposure: an exposure list needs at least one step");
    }
    // A single step must be handled here, since the spacing below divides by n - 1.
    if (roundsToZero(a - b) || n == 1) {
        return {a};
    }
    const double lo = std::log(std::min(a, b));
    const double hi = std::log(std::max(a, b));
    std::vector<double> times(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        // Even steps in the logarithm give a constant ratio between neighbours, in ascending
        // order: 1 and 4 with three steps give 1, 2 and 4.
        times[i] = std::exp(lo + i * (hi - lo) / (n - 1));
    }
    return times;
}

KYR_DEFINE_PLUGIN_CLASS(AutoIRExposureCtrl, L"AutoIRExposureCtrl", Vek_1_1::BaseNode)

AutoIRExposureCtrl::AutoIRExposureCtrl(const std::vector<double>& initialExposureTimes,
                                       const AutoIRExposureSettings& settings, VgTickSource tickCount)
    : m_maxExposureTime(settings.maxExposureTime),
      m_minExposureTime(settings.minExposureTime),
      m_exposureTimes(initialExposureTimes),
      m_optimizedMode(this, settings),
      m_maxNoMovementSpeed(settings.maxNoMovementSpeed),
      m_hdrMaxExposureTime(settings.hdrMaxExposureTime),
      m_hdrMinExposureTime(settings.hdrMinExposureTime),
      m_hdrSteps(settings.hdrSteps),
      m_useFixMode(settings.useFixMode),
      m_tickCount(std::move(tickCount))
{
    // Must come before the first search step, so that bad settings end construction with an
    // exception.
    validate(settings);
    stepSearch(nullptr);
}

void AutoIRExposureCtrl::replaceExposureTimes(std::vector<double> times)
{
    // An empty list is refused because getStatus reads the front entry and nextExposureTime
    // indexes the list without checking.
    if (times.empty()) {
        throw std::logic_error("automatic IR exposure: refusing an empty exposure list");
    }
    m_exposureTimes = std::move(times);
    m_cursor = 0;
}

double AutoIRExposureCtrl::nextExposureTime()
{
    // Advances before reading. After a new list is installed the first call gives entry 1, and
    // entry 0 follows after the wrap; a list of one repeats its entry.
    m_cursor = m_cursor + 1 < m_exposureTimes.size() ? m_cursor + 1 : 0;
    return m_exposureTimes[m_cursor];
}

void AutoIRExposureCtrl::getStatus(int& mode, double& greyValue, bool& ratioOk, double& firstExposureTime) const
{
    mode = m_mode;
    greyValue = m_lastGreyValue;
    ratioOk = m_optimizedMode.isRatioOk();
    firstExposureTime = m_exposureTimes.front();
}

void AutoIRExposureCtrl::setConstantExposureTime(double exposureTime)
{
    replaceExposureTimes({exposureTime});
    m_mode = Constant;
}

void AutoIRExposureCtrl::addData(const AutoIRExposureDevice* device, double speed)
{
    if (!device) {
        return;
    }
    switch (m_mode) {
    case PointBrightnessOptimized:
        stepOptimize(device, speed);
        break;
    case FixedHdr:
        stepFixedHdr(device, speed);
        break;
    case Constant:
        // Nothing in this branch changes the mode, so a constant time stays until the mode is set
        // elsewhere. Clearing the flag and the history means that a later mode starts from fresh
        // data.
        m_searchStarted = false;
        m_optimizedMode.clearHistory();
        break;
    case Search:
        stepSearch(device);
        break;
    default:
        KYR_LOG(1000, L"Unexpected mode in autoIrExposure");
        break;
    }
    // Zero stands for no movement time recorded yet. The still period is then counted from this
    // frame.
    if (m_lastMovementTick == 0) {
        m_lastMovementTick = now();
    }
    m_lastGreyValue = device->currentIrMeanGreyValue();
}

void AutoIRExposureCtrl::stepSearch(const AutoIRExposureDevice* device)
{
    m_optimizedMode.clearHistory();
    if (device) {
        // Entering needs more dots than the minimum, while countLowPointFrame is content with
        // exactly the minimum, so a frame accepted here is not counted as low in the nested call
        // below.
        if (cameraZeroDotCount(device) > m_minPointCount) {
            m_lowPointFrames = 0;
            m_mode = PointBrightnessOptimized;
            // Without a reading the search keeps the time it just tried.
            double exposure = currentExposureTime();
            device->getIrExposureInfo(&exposure, nullptr);
            replaceExposureTimes({exposure});
            // Runs the same frame through the optimizing step at once. The mode is already
            // switched, so the recursion goes one level deep. The speed of 1000 passes for
            // movement under any lower limit and so restarts the still period.
            addData(device, 1000.0);
            return;
        }
        ++m_lowPointFrames;
    }
    // The list is installed once per sweep; doing it on every frame would put the cursor back to 0
    // and the later times would never be tried.
    if (!m_searchStarted) {
        m_searchStarted = true;
        replaceExposureTimes(searchExposureTimes());
    }
    if (m_lowPointFrames > m_maxLowPointFrames) {
        // Only the flag and the counter are reset. The list stays in use until the next search
        // step installs it again from the start.
        m_searchStarted = false;
        m_lowPointFrames = 0;
    }
}

// Answers true when it has switched to Search, and the caller must then stop its own step. Frames
// with enough dots do not reset the counter, so the low frames need not follow one another.
bool AutoIRExposureCtrl::countLowPointFrame(const AutoIRExposureDevice* device)
{
    if (cameraZeroDotCount(device) >= m_minPointCount) {
        return false;
    }
    ++m_lowPointFrames;
    if (m_lowPointFrames > m_maxLowPointFrames) {
        m_mode = Search;
        return true;
    }
    return false;
}

void AutoIRExposureCtrl::stepOptimize(const AutoIRExposureDevice* device, double speed)
{
    m_searchStarted = false;
    if (countLowPointFrame(device)) {
        return;
    }
    if (m_useFixMode) {
        const std::uint32_t tick = now();
        if (speed > m_maxNoMovementSpeed) {
            m_lastMovementTick = tick;
        } else if (static_cast<std::uint32_t>(m_fixModeDelaySeconds * 1000u + m_lastMovementTick) < tick) {
            m_mode = FixedHdr;
            // Zero tells stepFixedHdr, on the next frame, to save the list and install its own.
            // The rest of this step still runs and may rescale the list that will be saved.
            m_fixedModeFrames = 0;
        }
    }
    if (!m_optimizedMode.addFrame(device)) {
        return;
    }
    const double mean =
        std::accumulate(m_exposureTimes.begin(), m_exposureTimes.end(), 0.0) / double(m_exposureTimes.size());
    const double factor = m_optimizedMode.getCurrentOptimumExpTimeScaleFactor(mean);
    if (roundsToZero(factor)) {
        return;
    }
    // The next decision should rest on frames gathered after this change, so the window starts
    // empty.
    m_optimizedMode.clearHistory();
    for (double& t : m_exposureTimes) {
        t *= factor;
        if (t > m_maxExposureTime) {
            t = m_maxExposureTime;
        } else if (t <= m_minExposureTime) {
            t = m_minExposureTime;
        }
    }
    // Five zeros pick the first entry five times, so a mixed list collapses to one time: {2, 4}
    // scaled by 1.5 becomes {3, 6} and then five times 3.
    m_indexPattern.assign(5, 0);
    std::vector<double> rebuilt;
    rebuilt.reserve(m_indexPattern.size());
    for (const std::int32_t index : m_indexPattern) {
        rebuilt.push_back(m_exposureTimes[static_cast<std::size_t>(index)]);
    }
    replaceExposureTimes(std::move(rebuilt));
}

void AutoIRExposureCtrl::stepFixedHdr(const AutoIRExposureDevice* device, double speed)
{
    m_searchStarted = false;
    m_optimizedMode.clearHistory();
    if (countLowPointFrame(device)) {
        return;
    }
    // Movement ends the fixed mode and restarts the still period, so the controller cannot drop
    // straight back into it.
    if (speed > m_maxNoMovementSpeed) {
        m_mode = PointBrightnessOptimized;
        m_lastMovementTick = now();
        // Before the fixed list of this episode is installed, the list in use
        // is still the one the episode began with: keep it.
        if (m_fixedModeFrames > 0) {
            replaceExposureTimes(m_savedExposureTimes);
        }
        return;
    }
    if (m_fixedModeFrames == 0) {
        // Saving must come before the replacement, or the optimized times would be lost. The
        // counter then stays at 1 and serves as a flag that the fixed list is in use.
        m_savedExposureTimes = m_exposureTimes;
        replaceExposureTimes(hdrExposureTimes(m_hdrMinExposureTime, m_hdrMaxExposureTime, m_hdrSteps));
        ++m_fixedModeFrames;
    }
}

// ---------------------------------------------------------------------------

double IrExposureControl::getCorrection() const
{
    // Values come in threes and the third of each is averaged; an incomplete last group is dropped
    // by the integer division.
    const std::size_t count = m_points.size() / 3;
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += m_points[3 * i + 2];
    }
    // Third values of 2 and 4 average 3 and give 0.6; a mean of 5 or more gives the cap of 1.
    // Without points the factor is 0, which also avoids dividing by zero.
    const double factor = count ? std::min(0.2 * sum / double(count), 1.0) : 0.0;
    KYR_LOG(1000, L" IrExposure factor %f", factor);
    return factor;
}
