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

// A sequence and the object that places its coordinates in the model: the
// point cloud that has taken the sequence in (it took the sequence's
// transform), else the sequence itself.
struct JobSequence {
    // Answers the host's questions about worker threads, frame poses and ring markers.
    // jobSequences pairs each sequence with the object that places it in the model, and
    // KyrJobFrames and KyrJobMarkers walk that list in the same order, so their sequence numbers
    // agree. Both use the placement's transform to the model root to turn stored positions into
    // root coordinates, and hand each record to the visitor. The idle queries share workerIdle and
    // differ only in the worker they name.
    SmartPtr<Tam::Sequence> sequence;
    SmartPtr<Tam::Object> placement;
};

// The project's sequences, also those a point cloud has taken in, each once.
std::vector<JobSequence> jobSequences()
{
    std::vector<JobSequence> sequences;
    for (const SmartPtr<Tam::Object>& object : KyrCmdTools::allSequences(true)) {
        Tam::Sequence* sequence = dynamic_cast<Tam::Sequence*>(object.get());
        SmartPtr<Tam::Object> placement(sequence);
        if (const auto* scan = dynamic_cast<const Tam::SequenceScan*>(object.get())) {
            // For a point cloud the sequence is the one it refers to, which may be none, while the
            // cloud itself becomes the placement.
            sequence = scan->sequence();
            placement = object;
        }
        if (!sequence) continue;
        // A sequence can turn up on its own and again through its cloud. It keeps its first
        // position in the list, and so its number, but the cloud replaces it as placement.
        const auto known = std::find_if(sequences.begin(), sequences.end(),
                                        [sequence](const JobSequence& s) { return s.sequence.get() == sequence; });
        if (known == sequences.end())
            sequences.push_back({SmartPtr<Tam::Sequence>(sequence), placement});
        else if (placement.get() != sequence)
            known->placement = placement;
    }
    return sequences;
}

// The frame's pose in model-root coordinates, where the exported cloud lies.
KyrJobFrame jobFrame(int sequence, const Tam::Frame& frame, const Vek_1_1::Mat4d<double>& sequenceToRoot)
{
    KyrJobFrame out{};
    out.sequence = sequence;
    out.index = frame.index();
    // The stored timestamp is in milliseconds: 1500 becomes 1.5 seconds.
    out.timestampSeconds = static_cast<double>(frame.timestamp()) * 1e-3;
    out.flags = frame.flags();
    // Frame::from carries the tracked camera's points into the sequence, as
    // the tracking writes the pose.
    const auto toRoot = [&](const Vek_1_1::Vec3d<double>& p) { return sequenceToRoot.transform(frame.from(p)); };
    const auto origin = toRoot({0.0, 0.0, 0.0});
    out.centre[0] = origin.x;
    out.centre[1] = origin.y;
    out.centre[2] = origin.z;
    for (int axis = 0; axis < 3; ++axis) {
        Vek_1_1::Vec3d<double> unit{0.0, 0.0, 0.0};
        (axis == 0 ? unit.x : axis == 1 ? unit.y : unit.z) = 1.0;
        const auto end = toRoot(unit);
        // Each pass fills one column: axis 0 sets entries 0, 3 and 6, axis 1 sets 1, 4 and 7.
        // Subtracting the transformed origin removes the translation and leaves the direction, so
        // centre + axes * p gives the point in root coordinates.
        out.axes[0 * 3 + axis] = end.x - origin.x;
        out.axes[1 * 3 + axis] = end.y - origin.y;
        out.axes[2 * 3 + axis] = end.z - origin.z;
    }
    const double exposure = frame.irExposureTime();
    // Infinity and NaN are reported as 0, the value the interface uses for "no exposure stored".
    out.irExposureMs = std::isfinite(exposure) ? exposure : 0.0;
    return out;
}

} // namespace

namespace {

int workerIdle(PluginWorker role, double waitSeconds)
{
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(role);
    if (!worker) return -1;
    // Whole milliseconds, cut off: 0.25 gives 250 and 0.0004 gives 0. Zero, negative and NaN
    // inputs all fail the comparison and ask without waiting.
    const auto wait = std::chrono::milliseconds(waitSeconds > 0.0 ? static_cast<long>(waitSeconds * 1000.0) : 0);
    return worker->waitUntilIdle(wait) ? 1 : 0;
}

} // namespace

extern "C" int KyrJobWorkerIdle(double waitSeconds) { return workerIdle(PluginWorker::Processing, waitSeconds); }

extern "C" int KyrJobDeviceWorkerIdle(double waitSeconds) { return workerIdle(PluginWorker::Device, waitSeconds); }

extern "C" int KyrJobFrames(KyrJobFrameVisitor visitor, void* context)
{
    int count = 0;
    for (const JobSequence& job : jobSequences()) {
        // Without a visitor the sequences are still counted, so a host can ask for their number
        // alone.
        if (visitor)
            if (const Tam::Frames* frames = job.sequence->frames()) {
                const Vek_1_1::Mat4d<double> toRoot = job.placement->calcTrafoTo(nullptr);
                for (const auto& frame : frames->fields([](Tam::Frame*) { return true; })) {
                    const KyrJobFrame out = jobFrame(count, *frame, toRoot);
                    // The record is a local that is gone after the call; a visitor that wants to
                    // keep it must copy it.
                    visitor(context, &out);
                }
            }
        // Sequences without frames count too, so the numbers passed to the visitor have gaps where
        // nothing was visited.
        ++count;
    }
    return count;
}

extern "C" int KyrJobMarkers(KyrJobMarkerVisitor visitor, void* context)
{
    int count = 0, index = 0;
    for (const JobSequence& job : jobSequences()) {
        // Advanced before any continue, so a sequence without a marker folder still uses up its
        // number and the numbering matches that of KyrJobFrames.
        const int sequence = index++;
        // The point cloud takes the sequence's "Marker" folder along.
        SmartPtr<Tam::Markers> folder =
            Tam::Videogrammetry::getFolder<Tam::Markers>(job.placement, Vek_1_1::String(L"Marker"), false);
        // Falls back to the sequence's own folder when the placement has none. The placement's
        // transform is used in either case.
        if (!folder)
            folder = Tam::Videogrammetry::getFolder<Tam::Markers>(SmartPtr<Tam::Object>(job.sequence.get()),
                                                                  Vek_1_1::String(L"Marker"), false);
        if (!folder) continue;
        const Vek_1_1::Mat4d<double> toRoot = job.placement->calcTrafoTo(nullptr);
        for (const SmartPtr<Tam::Object>& child : folder->children()) {
            const auto* marker = dynamic_cast<const Tam::Marker*>(child.get());
            if (!marker) continue;
            const std::optional<int> number = Tam::markerNumber(marker->target());
            // Markers whose target yields no number are neither reported nor counted.
            if (!number) continue;
            const auto p = toRoot.transform(marker->position());
            const KyrJobMarker out{sequence, *number, {p.x, p.y, p.z}};
            if (visitor) visitor(context, &out);
            // Counts numbered markers even when no visitor was given.
            ++count;
        }
    }
    return count;
}
