/*
 * Decides whether an option value lies in its allowed range and words the reason when it does not.
 * A name found in the option catalog is judged by its catalog row alone; other names are looked up
 * in the two tables here, by the value's type. The answer is a phrase starting with "not", which
 * callers can place after the value in a message, and an empty string means accepted. Nothing is
 * changed or logged here.
 */
#include "src/Base/OptionRange.h"

#include "src/Base/OptionCatalog.h"

#include "TamLib/Attr.h"

#include <cmath>
#include <limits>
#include <sstream>

namespace Tam = Tamv6m2p4i30t0;

namespace {

// Both bounds are allowed values. The name has to match the option's spelling exactly, since the
// lookup compares without folding case.
struct IntRange {
    const wchar_t* name;
    int min;
    int max;
};

// Marks an open upper end. rangeText tests for this very value to choose its wording, so an
// unlimited row must use it and not some other large number.
constexpr int kNoMax = std::numeric_limits<int>::max();

// Declared integer options whose meaning bounds them (the named ones keep
// their ranges in the option catalog).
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
};

// Bounds are inclusive here too, so a share of exactly 0 or 1 is accepted.
struct DoubleRange {
    const wchar_t* name;
    double min;
    double max;
};

// Infinity as the upper bound lets every finite value through; infinite values themselves are
// refused before the table is consulted.
constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// Declared double options that are distances, errors, rates, times or
// shares: none of them is negative.
constexpr DoubleRange kDoubleRanges[] = {
    {L"filterMaxDistance", 0.0, kNoLimit},           // millimetres
    {L"filterRangeMin", 0.0, kNoLimit},
    {L"filterRangeMax", 0.0, kNoLimit},
    {L"filterRangeDef", 0.0, kNoLimit},
    {L"filterRangeStep", 0.0, kNoLimit},
    {L"trackingMaxTrackError", 0.0, kNoLimit},       // pixels
    {L"trackingBackwardsCheckDist", 0.0, kNoLimit},  // pixels
    {L"trackingMinAge3d", 0.0, kNoLimit},
    {L"trackingMaxFps", 0.0, kNoLimit},              // frames per second
    {L"trackingMaxSpeed", 0.0, kNoLimit},            // metres per second
    {L"trackingFeatureQualityLevel", 0.0, 1.0},      // share of the best corner response
    {L"trackingFeatureQualityLevelInit", 0.0, 1.0},
    {L"ratioWidth3dView", 0.0, 1.0},                 // share of the window
};

std::string rangeText(const DoubleRange& range)
{
    // A stream prints the bounds in short form, "0" and "1", where std::to_string would give
    // "0.000000" and "1.000000".
    std::ostringstream text;
    if (range.max == kNoLimit) text << "a value of at least " << range.min;
    else text << "a value from " << range.min << " to " << range.max;
    return text.str();
}

std::string rangeText(const IntRange& range)
{
    // The special wordings need both ends to match: 0 with an open end reads as a count, 1 with an
    // open end as a size. Range 0 to 2 falls through to "a value from 0 to 2".
    if (range.max == kNoMax && range.min == 0) return "a count (0 or more)";
    if (range.max == kNoMax && range.min == 1) return "a size (1 or more)";
    if (range.max == kNoMax) return "a value of at least " + std::to_string(range.min);
    return "a value from " + std::to_string(range.min) + " to " + std::to_string(range.max);
}

// Why `value` cannot be the catalog option `entry`; empty when it can.
std::string catalogRefusal(const OptionCatalog::Entry& entry, const Tam::Attribute& value)
{
    // A double holds each int and unsigned value exactly, so one comparison serves all three
    // number types below.
    auto outside = [&](double v) { return v < entry.min || v > entry.max; };
    if (const auto* number = dynamic_cast<const Tam::Attr<double>*>(&value)) {
        // This has to come before the range test: NaN compares false with both bounds and would
        // count as inside.
        if (!std::isfinite(number->value())) return "not a finite number";
        if (outside(number->value())) return "not " + rangeText(DoubleRange{entry.name, entry.min, entry.max});
    } else if (const auto* integer = dynamic_cast<const Tam::Attr<int>*>(&value)) {
        // The catalog keeps bounds as doubles. A maximum at or above the int limit becomes kNoMax,
        // which keeps the cast in range and lets rangeText recognise the open end.
        if (outside(integer->value()))
            return "not " + rangeText(IntRange{entry.name, static_cast<int>(entry.min),
                                               entry.max >= kNoMax ? kNoMax : static_cast<int>(entry.max)});
    } else if (const auto* whole = dynamic_cast<const Tam::Attr<unsigned>*>(&value)) {
        if (outside(whole->value())) return "not a value from " + std::to_string(static_cast<unsigned>(entry.min)) +
                                           " to " + std::to_string(static_cast<unsigned>(entry.max));
    }
    // Values of other types, such as bools and strings, arrive here unchecked and are accepted.
    return {};
}

} // namespace

namespace OptionRange {

std::string refusal(const Vek_1_1::String& name, const Tam::Attribute& value)
{
    // A catalog hit ends the check, so a row added to the tables above for a catalog name would
    // have no effect.
    if (const OptionCatalog::Entry* entry = OptionCatalog::find(name.view())) return catalogRefusal(*entry, value);
    if (const auto* number = dynamic_cast<const Tam::Attr<double>*>(&value)) {
        const double v = number->value();
        if (!std::isfinite(v)) return "not a finite number";
        // The first row with the name decides. For trackingFeatureQualityLevel, 1.0 is accepted
        // and 1.5 gives "not a value from 0 to 1".
        for (const DoubleRange& range : kDoubleRanges)
            if (name == Vek_1_1::String(range.name)) return v >= range.min && v <= range.max ? std::string() : "not " + rangeText(range);
        return {};
    }
    if (const auto* integer = dynamic_cast<const Tam::Attr<int>*>(&value)) {
        // For example, trackingFlashMode 3 gives "not a value from 0 to 2", and bundleMaxIt -1
        // gives "not a count (0 or more)".
        for (const IntRange& range : kIntRanges) {
            if (name != Vek_1_1::String(range.name)) continue;
            const int v = integer->value();
            return v >= range.min && v <= range.max ? std::string() : "not " + rangeText(range);
        }
    }
    return {};
}

} // namespace OptionRange
