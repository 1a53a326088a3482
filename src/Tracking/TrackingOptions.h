// How the tracking records read their options: from the plug-in's option
// store (PluginServices::opts) by catalog key; with no plug-in (unit tests,
// tools) every read gives the catalog's default. Named options are created
// with that default on their first read (getOptionValue).
//
// Values that would make a routine misbehave are refused where they are read:
// the read logs one line at level 1,
//   Option "<name>" value <value> refused (<reason>); <default> used
// and gives the call site's default instead, so tracking goes on with a sound
// setting. Refused are: pyramid entries for feature search and tracking that
// are odd, negative or 6 and more (entry 2k is pyramid level k, and the
// coordinate scale 1 / entry holds only for entries 0, 2 and 4); flow windows
// below 3 pixels; negative pyramid level counts; counts that must be positive
// ("trackingMaxFeatures"); and doubles that are not finite numbers.
//
// Thread use: any thread; the reads take the option store's own locks.
#pragma once

#include "src/Base/Options.h"

#include "VekBase/SmartPtr.h"

namespace Tamv6m2p4i30t0::TrackingOptions {

using OptionsPtr = Vek_1_1::SmartPtr<Options>;

// The plug-in's options; null without a plug-in.
OptionsPtr current();

// Named options: the stored value, created with the catalog's default when
// missing; that default without a store.
template <class T>
T named(const OptionsPtr& options, const OptionKey<std::type_identity_t<T>>& key)
{
    return options ? getOptionValue<T>(*options, key) : OptionCatalog::defaultValue(key);
}

// `value` when `ok`; otherwise the refusal line and `fallback`.
int accepted(const wchar_t* name, int value, bool ok, const char* reason, int fallback);
double accepted(const wchar_t* name, double value, bool ok, const char* reason, double fallback);

// The refusal rules above.
bool isSearchEntry(int entry); // 0, 2 or 4
int searchEntry(const wchar_t* name, int value, int fallback);
int flowWindow(const wchar_t* name, int value, int fallback);       // at least 3
int levelCount(const wchar_t* name, int value, int fallback);       // 0 or more
int positiveCount(const wchar_t* name, int value, int fallback);    // 1 or more
double finite(const wchar_t* name, double value, double fallback);
double nonNegative(const wchar_t* name, double value, double fallback); // finite and >= 0

// The optical-flow settings that the tracker and the matcher share (Options
// attributes, refused values replaced by the defaults).
struct FlowSettings {
    static constexpr int kWindow = 27;
    static constexpr int kLevels = 4;
    static constexpr double kBackwardsCheckDist = 0.3;
    static constexpr double kMaxTrackError = 17.0;

    int window = kWindow;                            // "trackingKLTWinSize": side of the flow window, pixels
    int levels = kLevels;                            // "trackingKLTPyramids": largest pyramid level of the flow
    double backwardsCheckDist = kBackwardsCheckDist; // "trackingBackwardsCheckDist": pixels
    double maxTrackError = kMaxTrackError;           // "trackingMaxTrackError"

    static FlowSettings read(const OptionsPtr& options);
};

} // namespace Tamv6m2p4i30t0::TrackingOptions
