// Fixed settings that both descriptor matchers (Matcher2, Matcher) use.
#pragma once

#include <cfloat>

namespace Tamv6m2p4i30t0::MatcherSettings {

constexpr int kEnhancement = 82000;     // contrast enhancement of the detection image (KyrCore::enhance)
constexpr int kFastThreshold = 20;      // ORB's FAST threshold
constexpr int kFundamentalMethod = 6;   // taken by OpenCV as least-median of squares
constexpr double kFundamentalConfidence = 1.0 - DBL_EPSILON;
constexpr int kHomographyIterations = 2000;
constexpr double kHomographyConfidence = 0.995;

} // namespace Tamv6m2p4i30t0::MatcherSettings
