/*
 * Checks option values as they are read and swaps a refused one for the caller's fallback. The
 * named rules each supply a test and a reason to accepted(), which alone decides and logs;
 * FlowSettings::read applies them to the four optical-flow attributes.
 */
#include "src/Tracking/TrackingOptions.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"

#include <cmath>

namespace Tamv6m2p4i30t0::TrackingOptions {

OptionsPtr current() { return PluginServices::opts(); }

// The fallback is returned untested, so the caller must pass one that meets its own rule. An
// accepted value is returned without logging.
int accepted(const wchar_t* name, int value, bool ok, const char* reason, int fallback)
{
    if (ok) return value;
    KYR_LOG(1, L"Option \"%s\" value %d refused (%hs); %d used", name, value, reason, fallback);
    return fallback;
}

double accepted(const wchar_t* name, double value, bool ok, const char* reason, double fallback)
{
    if (ok) return value;
    KYR_LOG(1, L"Option \"%s\" value %g refused (%hs); %g used", name, value, reason, fallback);
    return fallback;
}

bool isSearchEntry(int entry) { return entry == 0 || entry == 2 || entry == 4; }

int searchEntry(const wchar_t* name, int value, int fallback)
{
    return accepted(name, value, isSearchEntry(value), "a pyramid entry must be 0, 2 or 4", fallback);
}

int flowWindow(const wchar_t* name, int value, int fallback)
{
    return accepted(name, value, value >= 3, "a flow window needs at least 3 pixels", fallback);
}

int levelCount(const wchar_t* name, int value, int fallback)
{
    return accepted(name, value, value >= 0, "a level count cannot be negative", fallback);
}

int positiveCount(const wchar_t* name, int value, int fallback)
{
    return accepted(name, value, value >= 1, "the count must be positive", fallback);
}

double finite(const wchar_t* name, double value, double fallback)
{
    return accepted(name, value, std::isfinite(value), "not a finite number", fallback);
}

double nonNegative(const wchar_t* name, double value, double fallback)
{
    // The isfinite test is what stops positive infinity, which would pass the comparison; NaN
    // fails both.
    return accepted(name, value, std::isfinite(value) && value >= 0.0, "not a finite number of 0 or more", fallback);
}

FlowSettings FlowSettings::read(const OptionsPtr& o)
{
    FlowSettings f;
    // Without a store the member initialisers stand, the same constants that serve as fallbacks
    // below. A stored window of 2, for example, is logged and becomes 27, while 0 levels is
    // accepted.
    if (!o) return f;
    f.window = flowWindow(L"trackingKLTWinSize", o->trackingKLTWinSize(), kWindow);
    f.levels = levelCount(L"trackingKLTPyramids", o->trackingKLTPyramids(), kLevels);
    // This distance and the error below need only be finite, so negative values pass through
    // unchanged.
    f.backwardsCheckDist = finite(L"trackingBackwardsCheckDist", o->trackingBackwardsCheckDist(), kBackwardsCheckDist);
    f.maxTrackError = finite(L"trackingMaxTrackError", o->trackingMaxTrackError(), kMaxTrackError);
    return f;
}

} // namespace Tamv6m2p4i30t0::TrackingOptions
