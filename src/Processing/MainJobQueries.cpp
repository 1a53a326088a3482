// The host's questions while it drives the main job (see KyrMainJobApi.h).
#include "src/Base/PluginServices.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/KyrMainJobApi.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

// The project's sequences, also those a point cloud has taken in, each once.
std::vector<SmartPtr<Tam::Sequence>> jobSequences()
{
    std::vector<SmartPtr<Tam::Sequence>> sequences;
    for (const SmartPtr<Tam::Object>& object : KyrCmdTools::allSequences(true)) {
        Tam::Sequence* sequence = dynamic_cast<Tam::Sequence*>(object.get());
        if (const auto* scan = dynamic_cast<const Tam::SequenceScan*>(object.get())) sequence = scan->sequence();
        if (!sequence) continue;
        const bool known = std::any_of(sequences.begin(), sequences.end(),
                                       [sequence](const SmartPtr<Tam::Sequence>& s) { return s.get() == sequence; });
        if (!known) sequences.emplace_back(sequence);
    }
    return sequences;
}

KyrJobFrame jobFrame(int sequence, const Tam::Frame& frame)
{
    KyrJobFrame out{};
    out.sequence = sequence;
    out.index = frame.index();
    out.timestampSeconds = static_cast<double>(frame.timestamp()) * 1e-3;
    out.flags = frame.flags();
    const auto origin = frame.from({0.0, 0.0, 0.0});
    out.centre[0] = origin.x;
    out.centre[1] = origin.y;
    out.centre[2] = origin.z;
    for (int axis = 0; axis < 3; ++axis) {
        Vek_1_1::Vec3d<double> unit{0.0, 0.0, 0.0};
        (axis == 0 ? unit.x : axis == 1 ? unit.y : unit.z) = 1.0;
        const auto end = frame.from(unit);
        out.axes[0 * 3 + axis] = end.x - origin.x;
        out.axes[1 * 3 + axis] = end.y - origin.y;
        out.axes[2 * 3 + axis] = end.z - origin.z;
    }
    const double exposure = frame.irExposureTime();
    out.irExposureMs = std::isfinite(exposure) ? exposure : 0.0;
    return out;
}

} // namespace

extern "C" int KyrJobWorkerIdle(double waitSeconds)
{
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(4);
    if (!worker) return -1;
    const auto wait = std::chrono::milliseconds(waitSeconds > 0.0 ? static_cast<long>(waitSeconds * 1000.0) : 0);
    return worker->waitUntilIdle(wait) ? 1 : 0;
}

extern "C" int KyrJobFrames(KyrJobFrameVisitor visitor, void* context)
{
    int count = 0;
    for (const SmartPtr<Tam::Sequence>& sequence : jobSequences()) {
        if (visitor)
            if (const Tam::Frames* frames = sequence->frames())
                for (const auto& frame : frames->fields([](Tam::Frame*) { return true; })) {
                    const KyrJobFrame out = jobFrame(count, *frame);
                    visitor(context, &out);
                }
        ++count;
    }
    return count;
}

extern "C" int KyrJobMarkers(KyrJobMarkerVisitor visitor, void* context)
{
    int count = 0, index = 0;
    for (const SmartPtr<Tam::Sequence>& owner : jobSequences()) {
        const int sequence = index++;
        const SmartPtr<Tam::Markers> folder = Tam::Videogrammetry::getFolder<Tam::Markers>(
            SmartPtr<Tam::Object>(owner.get()), Vek_1_1::String(L"Marker"), false);
        if (!folder) continue;
        for (const SmartPtr<Tam::Object>& child : folder->children()) {
            const auto* marker = dynamic_cast<const Tam::Marker*>(child.get());
            if (!marker) continue;
            const std::optional<int> number = Tam::markerNumber(marker->target());
            if (!number) continue;
            const auto p = marker->position();
            const KyrJobMarker out{sequence, *number, {p.x, p.y, p.z}};
            if (visitor) visitor(context, &out);
            ++count;
        }
    }
    return count;
}
