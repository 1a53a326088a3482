// A sequence's reactions to its action texts and display requests, the scan
// path, the tracking details view, the recording capture and the wait for
// background tasks.
#include "src/DataStructures/Sequence.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/RenderTools.h"
#include "src/DataStructures/SequenceActions.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/UiHandOff.h"
#include "src/DataStructures/Video.h"
#include "src/DataStructures/Videogrammetry.h"

#include "TamLib/Line.h"
#include "TamLib/ViewHost.h"

#include <chrono>
#include <thread>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using namespace SequenceActions;

namespace {

constexpr std::chrono::milliseconds kTaskPoll{1000};
constexpr unsigned kSparseColour = 0x010000FF;
constexpr unsigned kSparseLoopColour = 0x0100FF00;

const wchar_t* const kDisplaySequence = L"Kyr:DisplaySequence";
const wchar_t* const kExamineCenter = L"Kyr:ExamineCenter";
const wchar_t* const kIdleDelayTime = L"Kyr:IdleDelayTime";

void writeAction(Object& object, std::uint32_t token, const String& text)
{
    if (auto* a = dynamic_cast<Attr<String>*>(object.getAttribute(token))) a->setValue(text);
}

// The product of the transforms from `object` up to `ancestor` (the object's
// own one when it is not below it in the tree).
Vek_1_1::Mat4d<double> trafoTo(const Object& object, const Object& ancestor)
{
    Vek_1_1::Mat4d<double> m = object.getTrafoOut();
    for (const Object* up = object.getParent(); up && up != &ancestor; up = up->getParent()) m = up->getTrafoOut() * m;
    return m;
}

} // namespace

int Sequence::changedNotify(Observer* changed, Observer* info)
{
    if (auto* attribute = dynamic_cast<Attribute*>(changed)) return changedNotify(attribute, info);
    if (changed == this) return changedNotify(this, this);
    return Transform::changedNotify(changed, info);
}

int Sequence::changedNotify(Sequence* sequence, Observer* changed)
{
    auto* frame = dynamic_cast<Frame*>(changed);
    if ((flags() & DynamicDisplay) && frame) {
        if (!(frame->flags() & PoseValid)) return 0;
    } else if (!dynamic_cast<Sequence*>(changed)) {
        return Transform::changedNotify(sequence, changed);
    }
    AllocMain lock(KyrAttr::currentContext());
    executeAction(String(kDisplaySequence));
    return 0;
}

int Sequence::changedNotify(Attribute* changed, Observer* info)
{
    if (!changed || changed->getLocation() != this || changed->token() != BaseToken::Command)
        return Transform::changedNotify(changed, info);
    return onAction(*changed, info);
}

int Sequence::onAction(Attribute& changed, Observer* info)
{
    AllocMain lock(KyrAttr::currentContext());
    const String text = changed.getValueAsString();
    const unsigned action = AttrStrings::token(text.c_str());
    const bool uiWork = action == kProperties || action == kOpenView || action == kUpdate ||
                        text == kDisplaySequence || text == kExamineCenter || text == kIdleDelayTime;
    if (uiWork && !UiHandOff::runsNow()) {
        lock.release();
        // A refresh already queued shows this change too.
        const bool refresh = text == kDisplaySequence;
        if (refresh && m_displayQueued.exchange(true)) return 0;
        if (!UiHandOff::defer(&changed, this, __FILE__, __LINE__) && refresh) m_displayQueued.store(false);
        return 0;
    }
    // Whatever the queued request turns out to be when it runs, a later
    // refresh needs a queue entry of its own.
    if (uiWork) m_displayQueued.store(false);
    if (action == kProperties) {
        showProperties(*this, lock);
        return 0;
    }
    if (text == kDisplaySequence) return displaySequence();
    if (text == kExamineCenter) {
        RenderTools::resetViewToSequence(*this, nullptr);
        return 0;
    }
    if (text == kIdleDelayTime) return RenderTools::setupViewCamera(*this, requestOf(changed, info), 1);
    if (action == kOpenViewReuse) return activateOrOpen(changed);
    if (text == kView3d) {
        openReusingView(*this, changed);
        return 0;
    }
    if (action == kOpenView || action == kUpdate) {
        lock.release();
        return openView(changed, info);
    }
    lock.release();
    return Transform::changedNotify(&changed, info);
}

int Sequence::displaySequence()
{
    BaseViewer* view = Videogrammetry::findView(ViewerType::View3d, SmartPtr<Object>(this));
    if (!view) return 0;
    if (Targets* all = targets(); all && (flags() & TargetsDisplayed)) {
        RenderTools::updateTargetsLayer(
            *this, *all, [](const Target& t) { return (t.flags() & TargetFlag::Valid) != 0; }, String(L"Sparse"),
            kSparseColour);
        RenderTools::updateTargetsLayer(
            *this, *all, [](const Target& t) { return (t.flags() & TargetFlag::Loop) != 0; }, String(L"SparseLoop"),
            kSparseLoopColour);
    }
    if (Frames* all = frames()) {
        RenderTools::updateScanPath(*this, *all);
        Videogrammetry::getFolder<Frames>(SmartPtr<Object>(this), all);
    }
    if (!(flags() & DynamicDisplay)) {
        RenderTools::applyHideTrajectory(*this);
        RenderTools::abortSequenceRender(*this, true);
    }
    return 0;
}

int Sequence::activateOrOpen(Attribute&)
{
    if (BaseViewer* view = Videogrammetry::findView(ViewerType::View3d, SmartPtr<Object>(this))) {
        BaseViewer::makeActiveViewer(view);
        return 0;
    }
    writeAction(*this, BaseToken::Action, String(AttrStrings::key(kChildChanged)));
    writeAction(*this, BaseToken::Action, String(AttrStrings::key(kDisplay3d)));
    writeAction(*this, BaseToken::Command, String(kView3d));
    return 0;
}

int Sequence::openView(Attribute& changed, Observer* info)
{
    const InfoStringMapInfo* request = requestOf(changed, info);
    const bool reuse = reuseRequested(request);
    BaseViewer* view = Videogrammetry::findView(ViewerType::View3d, SmartPtr<Object>(this));
    if (reuse && view) {
        BaseViewer::makeActiveViewer(view);
        return 0;
    }
    if (!reuse || RenderTools::reopenViewsToObject(SmartPtr<Object>(this), request) != 0) {
        // The host opens the 3-D view of the object.
        if (!ViewHost::instance().openViewFor(SmartPtr<Object>(this))) return 3;
        RenderTools::setupViewCamera(*this, request, 0xFFFF);
    }
    view = Videogrammetry::findView(ViewerType::View3d, SmartPtr<Object>(this));
    if (!view) return 3;
    titleAndShow(*view, false);
    return 0;
}

void Sequence::titleAndShow(BaseViewer& view, bool moreDetails)
{
    view.updateView(false);
    RenderTools::resetViewToSequence(*this, &view);
    RenderTools::abortSequenceRender(*this, moreDetails);
}

void Sequence::dynamicDisplay(bool on)
{
    if (((flags() & DynamicDisplay) != 0) == on) return;
    AllocMain lock(KyrAttr::currentContext());
    if (on) {
        flags(flags() | DynamicDisplay);
        executeAction(String(kDisplaySequence));
    } else {
        flags(flags() & ~static_cast<std::uint32_t>(DynamicDisplay));
    }
}

void Sequence::createTrackingDetailsView()
{
    AllocMain lock(KyrAttr::currentContext());
    const SmartPtr<Object> self(this);
    const String name(L"TrackingDetails");
    SmartPtr<Video> video = Videogrammetry::getFolder<Video>(self, name, false);
    if (!video) {
        VgLogging::log(__FILE__, __LINE__, "Tamv6m2p4i30t0::Sequence::createTrackingDetailsView", 1000,
                       L"create new video ");
        video = Videogrammetry::getFolder<Video>(self, name, true);
        if (!video) return;
        video->setName(name, NameFlag::Unique);
        video->setDisplayName(String(L"Tracking Details"));
    }
    video->executeAction(String(AttrStrings::key(kShow)));
    VgLogging::log(__FILE__, __LINE__, "Tamv6m2p4i30t0::Sequence::createTrackingDetailsView", 1000,
                   L" create details view for sequence %s", video->getDisplayName().c_str());
}

SequenceCapture* Sequence::getImageLoadCapture(Object* parent)
{
    if (m_imageLoadCapture->isOpened()) return m_imageLoadCapture.get();
    const SmartPtr<RecordingFile> recording = Videogrammetry::getFolder<RecordingFile>(
        SmartPtr<Object>(parent ? parent : this), String(L"Recording"), false);
    const char* function = "Tamv6m2p4i30t0::Sequence::getImageLoadCapture";
    if (!recording) {
        VgLogging::log(__FILE__, __LINE__, function, 1000, L"no Video found in Sequence");
        return m_imageLoadCapture.get();
    }
    const bool exists = recording->fileExists();
    const String path = recording->getFileInfo().dataPath;
    if (!exists) {
        VgLogging::log(__FILE__, __LINE__, function, 1000, L"Video file '%s' does not exist", path.c_str());
        return m_imageLoadCapture.get();
    }
    if (!m_imageLoadCapture->open(path))
        VgLogging::log(__FILE__, __LINE__, function, 1000, L"cannot open video file %s", path.c_str());
    return m_imageLoadCapture.get();
}

void Sequence::updateScanPath()
{
    AllocMain lock(KyrAttr::currentContext());
    const SmartPtr<Line> path = Videogrammetry::getFolder<Line>(SmartPtr<Object>(this), String(L"ScanPath"), true);
    Attr<std::vector<Vek_1_1::Mat4d<double>>>* trafos = path ? path->trafosAttr() : nullptr;
    if (!trafos) return;
    trafos->preTouch(this, nullptr);
    std::vector<Vek_1_1::Mat4d<double>> list;
    for (Frame* f : frameList())
        if ((f->flags() & PoseValid) && (f->flags() & ScanKinds)) list.push_back(trafoTo(*f, *this));
    trafos->assign(list);
    trafos->touch(this, nullptr);
}

void Sequence::waitForFunctors(int maxSeconds)
{
    int slept = 0;
    for (; m_pendingTasks.load() != 0 && (maxSeconds < 0 || slept < maxSeconds); ++slept)
        std::this_thread::sleep_for(kTaskPoll);
    if (const int pending = m_pendingTasks.load(); pending != 0) {
        VgLogging::log(__FILE__, __LINE__, "Tamv6m2p4i30t0::Sequence::waitForFunctors", 3,
                       L"%d pending task not finished.", pending);
        // The tasks still work on the sequence: the caller must not go on before they end.
        while (m_pendingTasks.load() != 0) std::this_thread::sleep_for(kTaskPoll);
    }
    changedNotify(this, this);
}

void Sequence::copyVideoInto(Sequence& target)
{
    const SmartPtr<Video> source = Videogrammetry::getFolder<Video>(SmartPtr<Object>(this));
    if (!source) return;
    const SmartPtr<Video> copy = Videogrammetry::getFolder<Video>(SmartPtr<Object>(&target), String(L"Video"), true);
    if (!copy) return;
    if (!source->hasValidData() && !source->loadData()) return;
    AllocMain lock(KyrAttr::currentContext());
    if (copy->createDataFromBitmap(source->getData())) copy->setModified(true);
}

void Sequence::copyRecordingInto(Sequence& target)
{
    const SmartPtr<RecordingFile> source =
        Videogrammetry::getFolder<RecordingFile>(SmartPtr<Object>(this), String(L"Recording"), false);
    if (!source) return;
    SmartPtr<RecordingFile> copy(new RecordingFile());
    copy->init(CreateType::Default, source.get());
    AllocMain lock(KyrAttr::currentContext());
    target.addChild(copy, ChildFlag::Quiet | ChildFlag::KeepName);
}

} // namespace Tamv6m2p4i30t0
