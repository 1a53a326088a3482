// Error measures and observation weights of the estimator.
#include "src/Bundler/Estimator.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

#include "plugin/AttrAccess.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/KyrCamera.h"

namespace Tamv6m2p4i30t0 {

namespace {

std::atomic<AttrContainer*> s_options{nullptr};

constexpr double DefaultExpectedAccuracyPixels = 1.0;

} // namespace

void Estimator::optionStore(AttrContainer* options) noexcept { s_options.store(options); }

double Estimator::trimmedRms(std::vector<double>& squared, int percent, double whenNoneKept)
{
    const std::uint64_t k = static_cast<std::uint64_t>(squared.size()) * static_cast<std::uint64_t>(std::max(percent, 0)) / 100u;
    if (k == 0) return whenNoneKept;
    const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(k, squared.size()));
    std::sort(squared.begin(), squared.end());
    double sum = 0.0;
    for (std::size_t i = 0; i < kept; ++i) sum += squared[i];
    return std::sqrt(sum / static_cast<double>(kept));
}

double Estimator::expectedAccuracy(const KyrCamera* camera)
{
    if (!camera) return DBL_MAX;
    AttrContainer* options = s_options.load();
    const double pixels = options ? getOptionValue<double>(*options, Vek_1_1::String(L"ExpectedAccuracy"),
                                                           DefaultExpectedAccuracyPixels)
                                  : DefaultExpectedAccuracyPixels;
    return pixels / camera->focallengthPixel();
}

double Estimator::featureWeight(const Feature* feature)
{
    if (!feature) return 1.0;
    const std::uint32_t f = feature->flags();
    if (f & FeatureFlag::LoopMatch) return 5.0;
    if (f & (FeatureFlag::GivenMarker | FeatureFlag::RingMarker3D)) return 10.0;
    return 1.0;
}

double Estimator::featureWeight(const Feature* feature, const Vek_1_1::Vec3d<double>& P)
{
    const double r = feature ? std::hypot(feature->positionLin().x, feature->positionLin().y) : 0.0;
    const double z = P.length();
    const double w = 1.0 / (std::max(z, 0.1) * (std::min(r, 4.0) + 1.0));
    return std::clamp(w, 0.1, 1.0);
}

} // namespace Tamv6m2p4i30t0
