/*
 * Connects a sequence with the 3D view that shows it: sets up the view and its camera, fills the
 * scan path line and the target point layers, and stops a running render. Most functions start by
 * looking up the view or the child object they need and return early when it is absent. Data for
 * the display is gathered first; the AllocMain lock is then held just for the change to the object
 * tree. Numeric and boolean settings are read from the plugin options at each call, so a changed
 * option takes effect with the next call.
 */
#include "src/DataStructures/RenderTools.h"

#include "src/Base/AttrAccess.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Base/PluginOption.h"

#include "TamLib/UIDispatcher.h"

#include <cwchar>
#include <vector>

namespace RenderTools {

using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace {

// Used when the info map has no "idleDelayTime" or an empty one.
constexpr int kDefaultIdleDelay = 150;
// Attribute of the point set object that updateTargetsLayer touches after rewriting the points.
constexpr std::uint32_t kTargetsChangeToken = 6;

// Applies just the upper left 3x3 part, so a translation in the matrix has no effect: right for
// directions, wrong for positions. The vector (0, 0, 1) yields the third column.
Vec3d<double> rotate(const Mat4d<double>& m, const Vec3d<double>& v)
{
    return {m(0, 0) * v.x + m(0, 1) * v.y + m(0, 2) * v.z, m(1, 0) * v.x + m(1, 1) * v.y + m(1, 2) * v.z,
            m(2, 0) * v.x + m(2, 1) * v.y + m(2, 2) * v.z};
}

Vec3d<float> toFloat(const Vec3d<double>& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

bool showsSequenceOrScan(const Tam::BaseViewer& viewer)
{
    const Tam::Object* shown = viewer.getObject();
    return shown && (dynamic_cast<const Tam::Sequence*>(shown) || dynamic_cast<const Tam::SequenceScan*>(shown));
}

// The sequence of a sequence or of a sequence scan (its field "Scan").
Tam::Sequence* sequenceOf(Tam::Object& object)
{
    if (auto* sequence = dynamic_cast<Tam::Sequence*>(&object)) return sequence;
    if (auto* scan = dynamic_cast<Tam::SequenceScan*>(&object))
        return dynamic_cast<Tam::Sequence*>(scan->getField(String(L"Scan")));
    return nullptr;
}

// The result can be null; callers have to test it.
SmartPtr<Tam::Line> scanPathOf(Tam::Object& object)
{
    return Tam::Videogrammetry::getFolder<Tam::Line>(SmartPtr<Tam::Object>(&object), String(L"ScanPath"), false);
}

// The colour is packed with red in the lowest byte and the flags in the highest: 0x010000FF gives
// r 255, g 0, b 0 and flags 1.
Tam::ScanPoint targetPoint(const Vec3d<double>& position, unsigned colour)
{
    Tam::ScanPoint p;
    p.x = static_cast<float>(position.x);
    p.y = static_cast<float>(position.y);
    p.z = static_cast<float>(position.z);
    p.r = static_cast<std::uint8_t>(colour & 0xFF);
    p.g = static_cast<std::uint8_t>((colour >> 8) & 0xFF);
    p.b = static_cast<std::uint8_t>((colour >> 16) & 0xFF);
    p.flags = static_cast<std::uint8_t>(colour >> 24);
    return p;
}

// Position (0, 0, 0), colour bytes (0, 0, 0, 1).
Tam::ScanPoint fillerPoint() { return targetPoint({0, 0, 0}, 0x01000000u); }

} // namespace

// A command that is unknown, or that does not evaluate to true in this context, is skipped without
// a message.
void runHostCommand(const wchar_t* token, Tam::StateContext& context)
{
    Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(String(token));
    if (command && command->evaluate(context)) command->execute(context);
}

Tam::Base3dViewer* sequenceViewer(Tam::Object& object)
{
    return dynamic_cast<Tam::Base3dViewer*>(
        Tam::Videogrammetry::findView(Tam::ViewerType::View3d, SmartPtr<Tam::Object>(&object)));
}

SmartPtr<Tam::OglViewer> sequenceOglViewer(Tam::Object& object)
{
    Tam::Base3dViewer* viewer = sequenceViewer(object);
    return viewer ? viewer->getOglViewer() : nullptr;
}

// `aspects` is a bit mask: 0x2 sets the visible depth range, 0x1 the idle delay, and 0xFFFF covers
// both. The result is 1 when the object has no 3D view, else 0.
int setupViewCamera(Tam::Object& object, const Vek_1_1::InfoStringMap* info, int aspects)
{
    const SmartPtr<Tam::OglViewer> viewer = sequenceOglViewer(object);
    if (!viewer) return 1;
    if (aspects & 0x2) {
        // The changes go into a new manager initialised from the current one, which is handed to
        // the viewer once it is complete.
        SmartPtr<Tam::VisibilityManager> display(new Tam::VisibilityManager());
        const SmartPtr<Tam::VisibilityManager> current = viewer->getVisibilityManager();
        display->init(current.get());
        display->setPositionsVisible(0);
        display->setMinDist(pluginOption<double>(L"CameraNearPlane"));
        display->setMaxDist(pluginOption<double>(L"CameraFarPlane"));
        // Has to follow setMaxDist, as it takes over the distance set there.
        display->setDocObjectMaxDist(display->getMaxDist());
        viewer->setVisibilityManager(display);
    }
    if (aspects & 0x1) {
        int delay = kDefaultIdleDelay;
        if (info && info->hasKey(String(L"idleDelayTime"))) {
            const String text = info->getInfoByKey(String(L"idleDelayTime"));
            // "250" gives 250; text that does not start with a number gives 0, not the default.
            if (!text.isEmpty()) delay = static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
        }
        viewer->getDraw3dInfo().idleDelayTime.store(delay);
    }
    return 0;
}

// Rebuilds the whole list on each call; without posed frames the line ends up empty. When the line
// or its attribute is absent, nothing changes and the result is null.
SmartPtr<Tam::Line> updateScanPath(Tam::Sequence& sequence, Tam::Frames& frames)
{
    const SmartPtr<Tam::Line> line = scanPathOf(sequence);
    auto* list = line ? line->trafosAttr() : nullptr;
    if (!list) return {};

    std::vector<Mat4d<double>> points;
    const auto posed = [](const Tam::Frame* f) { return f && (f->flags() & Tam::FrameFlag::PoseValid); };
    if (pluginOption<bool>(L"ShowAllFrames")) {
        for (unsigned i = 0; i < frames.size(); ++i)
            if (const Tam::Frame* f = frames.get(i); posed(f)) points.push_back(f->getTrafoToParent());
    } else {
        // Takes the posed scan frames and, with DynamicDisplay, also every posed frame after the
        // last of them. With six posed frames and scans at 0 and 3 the path is 0, 3, or 0, 3, 4, 5
        // with DynamicDisplay.
        unsigned lastScan = 0;
        for (unsigned i = 0; i < frames.size(); ++i)
            if (const Tam::Frame* f = frames.get(i); posed(f) && (f->flags() & Tam::FrameFlag::ScanKinds)) {
                points.push_back(f->getTrafoToParent());
                lastScan = i;
            }
        if (sequence.flags() & Tam::Sequence::DynamicDisplay)
            for (unsigned i = lastScan + 1; i < frames.size(); ++i)
                if (const Tam::Frame* f = frames.get(i); posed(f)) points.push_back(f->getTrafoToParent());
    }

    // The poses are collected before the lock is taken. preTouch and touch enclose the assignment,
    // so the attribute is notified both before and after its value changes.
    Tam::AllocMain lock(KyrAttr::currentContext());
    list->preTouch(&sequence, nullptr);
    list->assign(points);
    list->touch(&sequence, nullptr);
    return line;
}

// Null for a missing object and also for one without a data interface, so callers need a single
// test before they write points.
SmartPtr<Tam::ScanDataXYZ> pointSetOf(const Tam::PtSetObject* object)
{
    if (!object || !object->getScanDataInterf()) return {};
    return object->getPointSet();
}

// Finds the layer by its name under the frames or creates it. A found one is returned as it is;
// its points are left to the caller.
SmartPtr<Tam::PtSetObject> targetPointSet(Tam::Frames* frames, const String& name)
{
    if (!frames) return {};
    const SmartPtr<Tam::Object> folder(frames);
    if (SmartPtr<Tam::PtSetObject> found = Tam::Videogrammetry::getFolder<Tam::PtSetObject>(folder, name, false))
        return found;

    SmartPtr<Tam::PtSetObject> object(new Tam::PtSetObject());
    object->init();
    object->setName(name, Tam::NameFlag::Plain);
    SmartPtr<Tam::ScanDataXYZ> points(new Tam::ScanDataXYZ(name, Tam::ScanData::HIGH_PRECISION_STORAGE_DIST_FACT));
    points->setUuid(Tam::Uuid::generate());
    Tam::ScanObjectDesc desc;
    desc.name = frames->getName();
    points->setDescription(desc);
    points->validateData();
    points->setModified(true);
    // The set has a fixed size from the start, so later updates overwrite points and never resize
    // it.
    points->setSize(1, kTargetPoints);
    points->setScanDataInterf(SmartPtr<Tam::ScanDataInterf>(new Tam::ScanDataBlockInterf(*points)));
    const SmartPtr<Tam::ScanDataInterf> data = points->getScanDataInterf();
    // Gives every point a defined value before the object can be seen in the tree.
    for (int i = 0; i < kTargetPoints; ++i) data->writePoint(i, 0, fillerPoint());

    Tam::AllocMain lock(KyrAttr::currentContext());
    object->setPointSet(points);
    object->setScanId(points->getUuid());
    if (Tam::Attribute* shown = object->getAttribute(Tam::PtSetObject::ScanShown)) KyrAttr::assign(*shown, 1);
    // Comes last, so the tree receives a finished object. KeepName matters because the next call
    // looks the layer up by this name; under another name a second layer would be created.
    folder->addChild(object, Tam::ChildFlag::Quiet | Tam::ChildFlag::KeepName);
    return object;
}

SmartPtr<Tam::PtSetObject> updateTargetsLayer(Tam::Sequence& sequence, const Tam::Targets& targets,
                                              const std::function<bool(const Tam::Target&)>& keep, const String& name,
                                              unsigned colour)
{
    // Null targets are dropped before `keep` sees them. When none passes, the function returns
    // before targetPointSet, so no empty layer is created.
    const std::vector<Tam::Targets::TargetPtr> shown = targets.targetsOf([&](Tam::Target* t) { return t && keep(*t); });
    if (shown.empty()) return {};
    const SmartPtr<Tam::PtSetObject> object = targetPointSet(sequence.frames(), name);
    const SmartPtr<Tam::ScanDataXYZ> points = pointSetOf(object.get());
    if (!points) return {};
    Tam::Videogrammetry::setLayer(object, String(L"Targets"));

    const SmartPtr<Tam::ScanDataInterf> data = points->getScanDataInterf();
    // Targets beyond kTargetPoints are left out. With three targets, points 0 to 2 hold them and
    // the rest become filler, which wipes what a longer earlier list left behind.
    const int written = static_cast<int>(std::min<std::size_t>(shown.size(), kTargetPoints));
    for (int i = 0; i < written; ++i) data->writePoint(i, 0, targetPoint(shown[static_cast<std::size_t>(i)]->position(), colour));
    for (int i = written; i < kTargetPoints; ++i) data->writePoint(i, 0, fillerPoint());

    Tam::AllocMain lock(KyrAttr::currentContext());
    // The points were written past the attributes, so this touch is what signals the change, with
    // the targets as its origin.
    if (Tam::Attribute* changed = object->getAttribute(kTargetsChangeToken))
        changed->touch(const_cast<Tam::Targets*>(&targets), nullptr);
    return object;
}

// Works in one direction: with the option off the line's visibility stays as it is and is not
// switched back on.
void applyHideTrajectory(Tam::Object& object)
{
    if (!pluginOption<bool>(L"hideTrajectory")) return;
    const SmartPtr<Tam::Line> line = scanPathOf(object);
    Tam::Base3dViewer* viewer = sequenceViewer(object);
    if (!line || !viewer) return;
    if (auto* visible = dynamic_cast<Tam::Attr<bool>*>(line->getAttribute(Tam::Line::kVisible)))
        visible->setValue(false);
    viewer->updateView(false);
}

// Returns 0 when an open view was reused and set up, else 1. The first view that passes the filter
// decides; later ones are not examined.
int reopenViewsToObject(SmartPtr<Tam::Object> object, const Vek_1_1::InfoStringMap* info)
{
    if (!object) return 1;
    for (int i = 0; i < Tam::BaseViewer::getNumViewers(); ++i) {
        auto* viewer = dynamic_cast<Tam::Base3dViewer*>(Tam::BaseViewer::getViewer(i));
        if (!viewer || viewer->typeNumber() != 5 || !viewer->isDblClickSupported() || !showsSequenceOrScan(*viewer))
            continue;
        // A host view keeps the object it was opened for: it is reused only for that object.
        if (viewer->getObject() != object.get()) return 1;
        Tam::BaseViewer::makeActiveViewer(viewer);
        // setupViewCamera looks the view up again from the object; 0xFFFF requests all of its
        // aspects.
        return setupViewCamera(*object, info, 0xFFFF) == 0 ? 0 : 1;
    }
    return 1;
}

// Gives the viewing direction and the up vector of a frame in display coordinates: the frame's z
// axis and its reversed y axis. If both transforms are the identity, they are (0, 0, 1) and (0,
// -1, 0).
std::pair<Vec3d<double>, Vec3d<double>> frameViewDirection(const Tam::Frame& frame, const Tam::Frames& frames,
                                                           const Tam::Sequence& sequence, const Tam::_3Root* root)
{
    const Mat4d<double> placement = frame.getTrafoToParent();
    const Vec3d<double> d = rotate(placement, {0, 0, 1});
    const Vec3d<double> u = rotate(placement, {0, 1, 0});
    // Without a root the directions are expressed relative to the sequence's parent.
    const Tam::Object* target = root ? root->getObject() : sequence.getParent();
    const Mat4d<double> toDisplay = frames.calcTrafoTo(target);
    return {rotate(toDisplay, d), rotate(toDisplay, u * -1.0)};
}

void resetViewToSequence(Tam::Object& object, Tam::BaseViewer* viewer)
{
    // A given viewer takes precedence over the lookup. If it is not a 3D view it is merely
    // refreshed.
    auto* view = dynamic_cast<Tam::Base3dViewer*>(viewer ? viewer : sequenceViewer(object));
    if (!view) {
        if (viewer) viewer->updateView(false);
        return;
    }
    Tam::StateContext latch;
    latch.viewer = view;
    latch.target = &object;

    const SmartPtr<Tam::OglViewer> ogl = view->getOglViewer();
    Tam::_3Root* root = ogl ? ogl->getRoot() : nullptr;
    const SmartPtr<Tam::Camera> camera = root ? root->getCamera() : nullptr;
    Tam::Sequence* sequence = sequenceOf(object);
    Tam::Frames* frames = sequence ? sequence->frames() : nullptr;
    const Tam::Frame* middle = frames ? frames->getMiddle() : nullptr;

    // The fallback when there is no camera or the middle frame has no valid pose: a fixed standard
    // view.
    const wchar_t* command = L"Camera3d:ViewISO_TOP_R_NO_ANIMATE";
    // A middle frame implies a sequence and frames, and a camera implies a root, so the
    // dereferences below need no further tests.
    if (camera && middle && (middle->flags() & Tam::FrameFlag::PoseValid)) {
        const auto [direction, up] = frameViewDirection(*middle, *frames, *sequence, root);
        // Released at the end of this block, before the host command runs.
        const Tam::AllocCamera lock(camera.get());
        camera->setCamPos({0.0f, 0.0f, 0.0f});
        camera->setCamDir(toFloat(direction), toFloat(up));
        command = L"Camera3d:ViewAll_NoAnimate";
    }
    runHostCommand(command, latch);
}

// Order matters: the running render is aborted first, then the view is refreshed, then the viewer
// redrawn. A view that is not 3D gets the refresh alone, and without a view nothing happens.
void abortSequenceRender(Tam::Sequence& sequence, bool moreDetails)
{
    Tam::BaseViewer* view = Tam::Videogrammetry::findView(Tam::ViewerType::View3d, SmartPtr<Tam::Object>(&sequence));
    if (!view) return;
    auto* view3d = dynamic_cast<Tam::Base3dViewer*>(view);
    const SmartPtr<Tam::OglViewer> viewer = view3d ? view3d->getOglViewer() : nullptr;
    if (viewer) viewer->abortRender();
    view->updateView(moreDetails);
    if (viewer) viewer->update(true);
}

} // namespace RenderTools
