/*
 * Holds the frames a scan is made from and provides the steps for creating, describing and
 * attaching that scan. Frames held here are registered as image users and unregistered by the
 * destructor, so a change to m_frames has to keep the two balanced. addMoreFrames can widen a
 * single frame to a group of earlier ones. The static helpers create an empty scan, fill its
 * header from camera and frame, and put it under a folder or frame list.
 */
#include "src/Processing/FrameBasedScanCreator.h"

#include "src/Base/VgLogging.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Processing/ProcessingServices.h"
#include "src/Processing/ScanLimits.h"

#include "TamLib/Models.h"

#include <cmath>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

FrameBasedScanCreator::FrameBasedScanCreator(SmartPtr<Sequence> sequence, std::vector<SmartPtr<Frame>> frames)
    : SequenceBasedScanCreator(std::move(sequence)), m_frames(std::move(frames))
{
    // Null frames are accepted and stay in the list, so code that uses m_frames has to test each
    // entry.
    for (const SmartPtr<Frame>& f : m_frames)
        if (f) f->registerImageUsage();
    if (m_frames.empty()) {
        if (m_sequence) KYR_LOG(1000, L"Create scan for sequence %s", m_sequence->getDisplayName().c_str());
    } else if (m_frames.front()) {
        KYR_LOG(1000, L"Create scan for frame %d", static_cast<int>(m_frames.front()->index()));
    }
}

FrameBasedScanCreator::~FrameBasedScanCreator()
{
    for (const SmartPtr<Frame>& f : m_frames)
        if (f) f->unregisterImageUsage();
}

void FrameBasedScanCreator::holdFrame(const SmartPtr<Frame>& frame)
{
    if (frame) frame->registerImageUsage();
    m_frames.push_back(frame);
}

bool FrameBasedScanCreator::addMoreFrames(int mode)
{
    // Works only from exactly one held frame, so a second call after a successful one returns
    // false.
    if (!m_sequence || m_frames.size() != 1 || !m_frames.front()) return false;
    const double maxDistance = processingOption<double>(L"StereoMaxFrameDist");
    const double minDistance = processingOption<double>(L"StereoMinFrameDist");
    const SmartPtr<Frame> given = m_frames.front();
    std::vector<SmartPtr<Frame>> list{given};
    SmartPtr<Frame> current(m_sequence->predecessor(given.get()));
    // Walks back at most 20 predecessors and ends early at the first one without flag 0x1 or too
    // far from the given frame.
    for (int step = 0; step < 20 && current; ++step) {
        if (!(current->flags() & 0x1)) break;
        if (current->distance(given.get()) >= maxDistance) break;
        // The spacing is measured from the earliest frame taken so far. On a straight path with
        // minimum 10 and frames 6, 12, 18 and 25 away from the given one, 12 and 25 are taken: 18
        // is only 6 from 12. Inserting at the front keeps the list in sequence order.
        if (current->distance(list.front().get()) > minDistance) list.insert(list.begin(), current);
        current = SmartPtr<Frame>(m_sequence->predecessor(current.get()));
    }
    if (list.size() < 2) return false;
    std::vector<SmartPtr<Frame>> chosen;
    if (mode == 1) {
        chosen = {list.front(), given};
    } else if (mode == 2) {
        chosen = {list.front(), given};
        if (list.size() > 2) chosen.insert(chosen.begin(), list[list.size() / 2]);
    } else {
        chosen = list;
    }
    // The given frame is last in each choice and was registered when it was first held, so it is
    // left out here; registering it again would leave one usage over after the destructor.
    for (std::size_t i = 0; i + 1 < chosen.size(); ++i) chosen[i]->registerImageUsage();
    m_frames = std::move(chosen);
    KYR_LOG(1000, L"Stereo: Schedule from %d to %d for %d frames", static_cast<int>(m_frames.front()->index()),
            static_cast<int>(m_frames.back()->index()), static_cast<int>(m_frames.size()));
    return m_frames.size() > 1;
}

int FrameBasedScanCreator::attachScan(SmartPtr<Object> folder, SmartPtr<Frame>& scan, SmartPtr<ScanDataXYZ> pointSet,
                                      const String& layer)
{
    if (!scan) return 0;
    scan->setPointSet(std::move(pointSet));
    scan->setScanId(scan->id());
    // An attribute that is missing or does not hold an int is passed over.
    for (std::uint32_t token : {PtSetObject::ScanShown, PtSetObject::ScanListed})
        if (auto* a = dynamic_cast<Attr<int>*>(scan->getAttribute(token))) a->setValue(1);
    if (!layer.isEmpty())
        Videogrammetry::setLayer(scan, layer);
    else
        Videogrammetry::setLayer(scan, 0u);
    if (!folder) return 0;
    const AllocMain lock(Models::instance().context(-1));
    const String name = scan->getName();
    if (const SmartPtr<Frames> frames = folder.cast<Frames>()) {
        // A scan that is already in the list stays where it is; without this return it would be
        // removed below as a frame of its own name.
        if (frames->get(scan->id()) == scan.get()) return 0;
        // Frames of the same name are removed first, so a new scan replaces the earlier one
        // instead of standing beside it.
        std::vector<SmartPtr<Frame>> sameName = frames->fields([&](Frame* f) { return f->getName() == name; });
        frames->remove(sameName, false);
        frames->add(scan);
        return 0;
    }
    for (const SmartPtr<Object>& child : folder->children()) {
        const SmartPtr<Frame> frame = child.cast<Frame>();
        // In a plain folder the name decides too, and children that are not frames are replaced as
        // well.
        if ((frame ? frame->getName() : child->getName()) == name) folder->rmChild(child.get(), ChildFlag::KeepObject);
    }
    folder->addChild(scan, ChildFlag::Quiet | ChildFlag::KeepName);
    return 0;
}

void FrameBasedScanCreator::attachToFrames(SmartPtr<Frame> carrier, SmartPtr<ScanDataXYZ> pointSet,
                                           const String& layer) const
{
    // Without a sequence the folder is null, and attachScan then sets only the point set, the
    // attributes and the layer.
    attachScan(SmartPtr<Object>(m_sequence ? m_sequence->frames() : nullptr), carrier, std::move(pointSet), layer);
}

void FrameBasedScanCreator::initScanGeometry(const SmartPtr<Sequence>& sequence, const SmartPtr<Frame>& frame,
                                             const SmartPtr<ScanDataXYZ>& scan)
{
    if (!scan) return;
    if (const KyrCamera* camera = sequence ? sequence->camera() : nullptr) {
        const double f = camera->focallengthPixel();
        if (f > 0.0) {
            // Half the image size over the focal length gives the half angle: a width of 2000
            // pixels at focal length 1000 gives atan(1), so phi runs from -45 to 45 degrees,
            // stored in radians. Theta runs the other way, from positive to negative.
            const double phi = std::atan(camera->width() / 2.0 / f);
            const double theta = std::atan(camera->height() / 2.0 / f);
            scan->setStartPhi(-phi);
            scan->setEndPhi(phi);
            scan->setStartTheta(theta);
            scan->setEndTheta(-theta);
        }
    }
    if (sequence) scan->setMaxDistance(sequence->filterMaxDistance());
    if (!frame) return;
    // The scan takes over the frame's identifier; loading the final point cloud refuses source
    // scans whose identifier is empty.
    scan->setUuid(frame->id());
    ScanObjectDesc desc;
    desc.name = frame->getFileNameBase();
    desc.fileName = desc.name;
    scan->setDescription(desc);
}

void FrameBasedScanCreator::initScanHeader(const SmartPtr<Sequence>& sequence, const SmartPtr<Frame>& frame,
                                           const SmartPtr<ScanDataXYZ>& scan, double minDistance, double maxDistance,
                                           int minReflectance, int maxReflectance)
{
    if (!scan) return;
    initScanGeometry(sequence, frame, scan);
    // The limits are written even when sequence or frame is null; only the geometry step leaves
    // out what it lacks.
    ScanLimits{minDistance, maxDistance, minReflectance, maxReflectance}.setStatistics(*scan);
}

SmartPtr<ScanDataXYZ> FrameBasedScanCreator::newScan(const wchar_t* scannerType, int rows, int cols, bool normals)
{
    SmartPtr<ScanDataXYZ> scan(new ScanDataXYZ(String(scannerType), ScanData::HIGH_PRECISION_STORAGE_DIST_FACT));
    scan->validateData();
    scan->setModified(true);
    scan->setSize(rows, cols);
    scan->setNormalsAvailable(normals);
    // The interface is built on the scan itself, after size and normals are set. Identifier and
    // angles are not set here; initScanGeometry supplies them.
    scan->setScanDataInterf(SmartPtr<ScanDataInterf>(new ScanDataBlockInterf(*scan)));
    return scan;
}

} // namespace Tamv6m2p4i30t0
