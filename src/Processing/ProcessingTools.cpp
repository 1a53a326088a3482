/*
 * Helpers for the steps that save and build point clouds: they work out builder settings, load
 * frame scans and re-hang children in the model tree. Moving the line container out and restoring
 * it form a pair that finds its way through the same two child names. Code that re-hangs a child
 * holds a SmartPtr to it and keeps one AllocMain lock from removal to insertion, so the child
 * neither dies in between nor is seen without a parent by others that take the lock.
 */
#include "src/Processing/ProcessingTools.h"

#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Processing/ProcessingServices.h"

#include "TamLib/Models.h"

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {
constexpr unsigned kMoved = ChildFlag::Quiet | ChildFlag::KeepName;  // 0x30
constexpr unsigned kAutoFeaturesLayer = 10;
const String kLineContainer(L"LineContainer");
const String kAutoFeatures(L"AutoFeatures");
ModelContext* currentContext() { return Models::instance().context(-1); }
} // namespace

double maxOctreeCellSize(const SmartPtr<Sequence>& sequence)
{
    if (!sequence) return 0.0;
    const double size = processingOption<double>(L"OrvandineMaxOctreeCellSizeWS");
    // With the option at 0.002, a sequence with the sparse channel gets 0.002 and one without gets
    // 0.004.
    return (sequence->flags() & Sequence::Sparse3DChannel) ? size : 2.0 * size;
}

void moveLineContainerToAutoFeatures(const SmartPtr<Sequence>& sequence, const SmartPtr<Object>& target)
{
    if (!sequence || !target) return;
    // Looked up before the target is touched, so a sequence without a line container leaves no
    // empty AutoFeatures behind.
    const SmartPtr<Container> lines =
        Videogrammetry::getFolder<Container>(SmartPtr<Object>(sequence.get()), kLineContainer, false);
    if (!lines) return;
    const SmartPtr<Container> autoFeatures = Videogrammetry::getFolder<Container>(target, kAutoFeatures, true);
    if (!autoFeatures) return;
    Videogrammetry::setLayer(SmartPtr<Object>(autoFeatures.get()), kAutoFeaturesLayer);
    AllocMain lock(currentContext());
    sequence->rmChild(lines.get(), 0);
    autoFeatures->addChild(SmartPtr<Object>(lines.get()), kMoved);
}

void restoreLineContainer(const SmartPtr<Object>& source, const SmartPtr<Sequence>& sequence)
{
    if (!source || !sequence) return;
    const SmartPtr<Container> autoFeatures = Videogrammetry::getFolder<Container>(source, kAutoFeatures, false);
    if (!autoFeatures) return;
    const SmartPtr<Container> lines =
        Videogrammetry::getFolder<Container>(SmartPtr<Object>(autoFeatures.get()), kLineContainer, false);
    if (!lines) return;
    AllocMain lock(currentContext());
    autoFeatures->rmChild(lines.get(), ChildFlag::KeepObject);
    sequence->addChild(SmartPtr<Object>(lines.get()), kMoved);
    // Comes last, once the line container hangs below the sequence again; whatever else
    // AutoFeatures holds leaves the source with it.
    source->rmChild(autoFeatures.get(), 0);
}

bool setBuilderFlag(OctreeBuilderParameters& parameters, std::uint32_t position, bool value)
{
    // The cast checks position and type at once: a missing attribute or one that holds a double
    // gives null, hence false with nothing changed.
    auto* a = dynamic_cast<Attr<bool>*>(parameters.getAttribute(position));
    return a && (a->setValue(value), true);
}

bool setBuilderValue(OctreeBuilderParameters& parameters, std::uint32_t position, double value)
{
    auto* a = dynamic_cast<Attr<double>*>(parameters.getAttribute(position));
    return a && (a->setValue(value), true);
}

void loadSequenceScans(const SmartPtr<Sequence>& sequence)
{
    Frames* frames = sequence ? sequence->frames() : nullptr;
    if (!frames) return;
    for (const SmartPtr<Frame>& frame : frames->fields([](Frame* f) { return (f->flags() & ScanKinds) != 0; }))
        if (!frame->hasValidData()) frame->loadData(PointSet::getDefaultNumLoadPoints());
}

bool hasValidRecordingFile(const SmartPtr<SequenceScan>& scan)
{
    if (!scan) return false;
    Sequence* sequence = scan->sequence();
    if (!sequence) return false;
    // A recording of the scan's own settles the answer, even when its file is missing; the
    // sequence's recording is then not tried.
    if (auto* own = dynamic_cast<RecordingFile*>(scan->findChild(String(L"Recording")))) return own->fileExists();
    const SmartPtr<RecordingFile> recording(
        dynamic_cast<RecordingFile*>(sequence->findChild(String(L"Recording"), RecordingFile::Class())));
    if (!recording) return false;
    AllocMain lock(currentContext());
    // The lock taken above spans the whole detour, and the answer is read before the recording
    // goes back.
    sequence->rmChild(recording.get(), 0);
    scan->addChild(SmartPtr<Object>(recording.get()), kMoved);
    const bool exists = recording->fileExists();
    scan->rmChild(recording.get(), 0);
    sequence->addChild(SmartPtr<Object>(recording.get()), kMoved);
    return exists;
}

void setSequenceProcessingFlag(Sequence& sequence, bool busy)
{
    const std::uint32_t flags = sequence.flags();
    // Clearing turns 0x106 into 0x006, setting turns it back.
    sequence.flags(busy ? flags | Sequence::TargetsDisplayed : flags & ~static_cast<std::uint32_t>(Sequence::TargetsDisplayed));
}

bool isImageNonUniform(const SmartPtr<BitmapPS>& image)
{
    if (!image || image->empty()) return false;
    // The mask drops the top byte, so 0xFF102030 and 0x00102030 count as the same colour.
    const std::uint32_t first = image->pixel(0, 0) & 0xFFFFFFu;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x)
            if ((image->pixel(x, y) & 0xFFFFFFu) != first) return true;
    return false;
}

} // namespace Tamv6m2p4i30t0
