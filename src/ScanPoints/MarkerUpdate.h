// The sequence side of ring-marker detection: detections recorded as
// features of marker targets, the judgement of marker targets and the
// Marker objects of the reliable ones (folder "Marker" below the sequence).
// Frames, units and threads as in DetectMarkers.h.
#pragma once

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/ScanPoints/MarkerFeature.h"

#include <opencv2/core.hpp>

#include <optional>
#include <vector>

namespace Tamv6m2p4i30t0 {

class Marker;

// Fewer observations than this and a marker target gets no Marker (and loses one).
constexpr int kMinMarkerObservations = 5;
// Below this many observations a target must pass half the limit.
constexpr int kWellObservedMarker = 10;

// Per detection: the target of its code (created, measured 0x20 or known
// 0x40 with its position, when missing; an existing one is left as it is)
// and the feature of the frame and target (created when missing) with the
// image and normalised positions; a measured detection also gets its 3-D
// position and flags 0x100 and, with a positive depth, 0x4; a known one
// 0x2000; every one 0x1. Nothing without a sequence or frame.
void addMarkerObservations(Sequence* sequence, const Vek_1_1::SmartPtr<Frame>& frame,
                           const std::vector<MarkerFeature>& markers);

// When the target has a Marker and is unreliable (deviation above `limit`,
// above half of it with fewer than 10 observations, or fewer than 5
// observations): removes the Marker and the target; true then.
bool removeUnreliableMarker(Sequence* sequence, const Vek_1_1::SmartPtr<Target>& target, double limit);

// For a measured marker target with a position, at least 5 observations and
// a deviation within the limit: finds or creates its Marker (named
// markerDisplayName of the target's Uuid) and sets accuracy, target,
// measurements, 2-D and 3-D errors and position. `fixedNames` false makes
// the name automatic.
void updateMarkerObject(Sequence* sequence, const Vek_1_1::SmartPtr<Target>& target, double limit, bool fixedNames);

// The Marker of a target in the sequence's folder "Marker"; with `create`
// the folder and the Marker are made when missing. Null when there is none.
Vek_1_1::SmartPtr<Marker> markerObject(Sequence* sequence, const Target& target, bool create);

// Root mean square of a one-column matrix (any depth) without its largest
// tenth (from 10 rows on); 0 when empty or wider than one column.
double trimmedRms(const cv::Mat& values);

// The automatic limit of a set of deviations: 2 x the value at position
// n / 2 of their ascending order; empty for fewer than two.
std::optional<double> automaticMarkerLimit(std::vector<double> deviations);

} // namespace Tamv6m2p4i30t0
