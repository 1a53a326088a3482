/*
 * Moves the camera of a sequence's 3-D view to a point behind a frame. followCamera decides on the
 * caller's thread whether a move is wanted and queues an Update3DCamera; its call() later runs on
 * the worker, where it checks the state again and sets the camera under the display lock.
 */
#include "src/DataStructures/FollowCamera.h"

#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/RenderTools.h"
#include "src/Base/PluginOption.h"

#include "TamLib/FunctorThread.h"

#include <mutex>
#include <shared_mutex>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::Vec3d;

namespace {

Vec3d<float> toFloat(const Vec3d<double>& v)
{
    return {static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)};
}

Vec3d<double> column(const Mat4d<double>& m, int c) { return {m(0, c), m(1, c), m(2, c)}; }

} // namespace

Update3DCamera::Update3DCamera(SmartPtr<Sequence> sequence, SmartPtr<Frame> frame, double distance)
    : m_sequence(std::move(sequence)), m_frame(std::move(frame)), m_distance(distance)
{
}

Update3DCamera::~Update3DCamera()
{
    m_frame.reset();
    m_sequence.reset();
}

void Update3DCamera::call()
{
    if (!m_sequence || !m_frame || !(m_frame->flags() & FrameFlag::PoseValid)) return;
    Frames* frames = m_sequence->frames();
    if (!frames || !(m_sequence->flags() & Sequence::DynamicDisplay)) return;
    const SmartPtr<OglViewer> viewer = RenderTools::sequenceOglViewer(*m_sequence);
    _3Root* root = viewer ? viewer->getRoot() : nullptr;
    if (!root) return;
    // Held until the end of the call, so it covers the object lookup as well as the camera change.
    std::unique_lock display(root->displayLock());
    const SmartPtr<Camera> camera = root->getCamera();
    if (!camera) return;

    // The frame's placement in the display root's coordinates.
    Mat4d<double> placement;
    // A frame displayed itself supplies its own placement. Otherwise the displayed frames folder
    // does, combined with the frame's transform to its parent.
    if (const _3Object* shown = root->lookupMatchToObject(m_frame.get()))
        placement = shown->calcTrafoTo();
    else if (const _3Object* folder = root->lookupMatchToObject(frames))
        placement = folder->calcTrafoTo() * m_frame->getTrafoToParent();
    else
        return;

    const Vec3d<double> direction = column(placement, 2);
    const Vec3d<double> up = column(placement, 1) * -1.0;
    // Steps back from the frame's origin along the viewing axis: origin (0, 0, 5), direction (0,
    // 0, 1) and distance 2 give (0, 0, 3).
    const Vec3d<double> position = column(placement, 3) - direction * m_distance;
    const AllocCamera lock(camera.get());
    camera->setCamPos(toFloat(position));
    camera->setCamDir(toFloat(direction), toFloat(up));
}

} // namespace Tamv6m2p4i30t0

namespace RenderTools {

using Vek_1_1::SmartPtr;

void followCamera(const SmartPtr<Tam::Sequence>& sequence, SmartPtr<Tam::Frame> frame, double distance, bool force)
{
    if (!force && (!pluginOption<bool>(L"FollowCamera") || pluginOption<bool>(L"FollowCameraPaused"))) return;
    const SmartPtr<Tam::FunctorThread> worker = PluginServices::worker(PluginWorker::ViewCamera);
    if (!worker || worker->pendingFunctors() != 0) return;
    // The functor owns references to the sequence and frame, so both outlive the caller's pointers
    // until the move has run.
    worker->addFunctorToQueue(
        SmartPtr<Tam::GenericFunctor>(new Tam::Update3DCamera(sequence, std::move(frame), distance)));
}

} // namespace RenderTools
