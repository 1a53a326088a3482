#include "src/Base/OptionRange.h"

#include "TamLib/Attr.h"

#include <cmath>
#include <limits>

namespace Tam = Tamv6m2p4i30t0;

namespace {

struct IntRange {
    const wchar_t* name;
    int min;
    int max;
};

constexpr int kNoMax = std::numeric_limits<int>::max();

// Integer options whose meaning bounds them.
constexpr IntRange kIntRanges[] = {
    {L"bundleMaxIt", 0, kNoMax},            // iteration limits
    {L"bundleLoopMaxIt", 0, kNoMax},
    {L"trackingKeysMaxIt", 0, kNoMax},
    {L"trackingMaxFeatures", 0, kNoMax},    // counts
    {L"trackingMinFeatures", 0, kNoMax},
    {L"trackingMinAnchors", 0, kNoMax},
    {L"trackingMinMatches", 0, kNoMax},
    {L"trackingMinGoodMatches", 0, kNoMax},
    {L"trackingMaxIndexDist", 0, kNoMax},
    {L"trackingMinInit2DPoints", 0, kNoMax},
    {L"trackingMinInit3DPoints", 0, kNoMax},
    {L"trackingKeysAdjust", 0, kNoMax},
    {L"trackingKLTPyramids", 0, kNoMax},    // levels above the full image
    {L"filterCropFrame", 0, kNoMax},        // border width in pixels
    {L"calibrationPlateNumber", 0, kNoMax}, // 0: none entered
    {L"trackingKLTWinSize", 1, kNoMax},     // window size
    {L"trackingFlashMode", 0, 2},           // off, automatic, on
    {L"ReduceSparseframes", 1, kNoMax},     // sparse points on every n-th frame
    {L"edgesKLTWinsize", 9, kNoMax},        // line flow window: the sub-pixel edge search reaches 9 px beyond a level
};

std::string rangeText(const IntRange& range)
{
    if (range.max == kNoMax && range.min == 0) return "a count (0 or more)";
    if (range.max == kNoMax && range.min == 1) return "a size (1 or more)";
    if (range.max == kNoMax) return "a value of at least " + std::to_string(range.min);
    return "a value from " + std::to_string(range.min) + " to " + std::to_string(range.max);
}

} // namespace

namespace OptionRange {

std::string refusal(const Vek_1_1::String& name, const Tam::Attribute& value)
{
    if (const auto* number = dynamic_cast<const Tam::Attr<double>*>(&value)) {
        return std::isfinite(number->value()) ? std::string() : "not a finite number";
    }
    if (const auto* integer = dynamic_cast<const Tam::Attr<int>*>(&value)) {
        for (const IntRange& range : kIntRanges) {
            if (name != Vek_1_1::String(range.name)) continue;
            const int v = integer->value();
            return v >= range.min && v <= range.max ? std::string() : "not " + rangeText(range);
        }
    }
    return {};
}

} // namespace OptionRange
