/*
 * Splits the candidates' brightness values into two k-means clusters and appends those of the
 * brighter one to the result. All candidates are checked while the samples are filled, so a bad
 * index ends the call before the result is touched.
 */
#include "src/Infield/BrightDotSelection.h"

#include "src/Base/VgLogging.h"

namespace {

// Puts the calling thread's OpenCV random generator, which cv::kmeans seeds
// from, into a fixed state for the scope and gives it back its own after.
class FixedRandomScope {
public:
    // The member is initialised before the body runs, so the thread's own state is saved before
    // the reset.
    FixedRandomScope() : m_saved(cv::theRNG()) { cv::theRNG() = cv::RNG(); }
    ~FixedRandomScope() { cv::theRNG() = m_saved; }
    FixedRandomScope(const FixedRandomScope&) = delete;
    FixedRandomScope& operator=(const FixedRandomScope&) = delete;

private:
    const cv::RNG m_saved;
};

} // namespace

bool getBrightDotIdx(const std::vector<cv::Vec<float, 6>>& dotValues, const std::vector<int>& candidates,
                     std::vector<int>& result)
{
    const int n = static_cast<int>(candidates.size());
    if (n < kMinBrightDotCandidates) return false;
    cv::Mat samples(n, 1, CV_32F);
    for (int i = 0; i < n; ++i) {
        const int index = candidates[i];
        if (index < 0 || static_cast<std::size_t>(index) >= dotValues.size()) {
            KYR_LOG(1, L"Bright dot candidate %d is no dot of the %d found.", index, static_cast<int>(dotValues.size()));
            return false;
        }
        samples.at<float>(i) = dotValues[index][4];
    }
    cv::Mat labels;
    cv::Mat centres;
    // Must stand before cv::kmeans; its destructor restores the generator also when kmeans throws.
    const FixedRandomScope random;
    cv::kmeans(samples, 2, labels, cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 1000, 0.001), 3,
               cv::KMEANS_PP_CENTERS, centres);
    // k-means numbers its clusters in no brightness order, so the centres decide: 40 and 200 make
    // label 1 the bright one.
    const int bright = centres.at<float>(0) < centres.at<float>(1) ? 1 : 0;
    for (int i = 0; i < n; ++i)
        if (labels.at<int>(i) == bright) result.push_back(candidates[i]);
    KYR_LOG(1000, L"cluster  %.2f percent detected as bright", 100.0 * static_cast<double>(result.size()) / n);
    return true;
}
