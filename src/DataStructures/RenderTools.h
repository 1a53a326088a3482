// The 3-D view of a sequence: finding the host view that shows it, its
// camera range and idle delay, the scanner path as the "ScanPath" line, the
// targets as point sets on the layer "Targets", hiding the path, reopening
// and aiming the view, and restarting its rendering.
//
// Frames: a frame's placement is its camera into the frames folder
// (Frame::getTrafoToParent); its position is that placement's translation,
// its viewing axis the placement's z and its image rows run along its y.
// Units are metres.
//
// Nothing here reports an error: a missing object, view, viewer, camera,
// child or option ends a function quietly with the result stated. Host
// objects change under the main allocation lock, cameras under their lock.
// Threads: the sequence's change handlers call these on the user-interface
// thread; abortSequenceRender and applyHideTrajectory also run on worker 4.
#pragma once

#include "Tam3d/Base3dViewer.h"
#include "TamLib/BaseViewer.h"
#include "TamLib/CommandInterf.h"
#include "TamLib/Line.h"
#include "TamLib/Object.h"
#include "TamLib/TreeObjects.h"
#include "VekBase/InfoStringMap.h"

#include <functional>
#include <utility>

namespace Tamv6m2p4i30t0 {
class Sequence;
class Frame;
class Frames;
class Targets;
class Target;
} // namespace Tamv6m2p4i30t0

namespace RenderTools {

namespace Tam = Tamv6m2p4i30t0;

// Points of a target point set; a set never holds more, extra targets are not shown.
constexpr int kTargetPoints = 16384;

// The 3-D view (kind 3) that shows `object`, when it is a host 3-D viewer; else null.
Tam::Base3dViewer* sequenceViewer(Tam::Object& object);
// That view's OpenGL viewer; null without one.
Vek_1_1::SmartPtr<Tam::OglViewer> sequenceOglViewer(Tam::Object& object);

// Sets up the object's 3-D view: `aspects` 0x2 the visibility (positions
// hidden) and the drawing range from "CameraNearPlane" (0.1 m) to
// "CameraFarPlane" (100 m); 0x1 the idle delay, the info entry
// "idleDelayTime" or 150 ms when it is missing or empty. 0, or 1 when the
// object has no 3-D view with an OpenGL viewer.
int setupViewCamera(Tam::Object& object, const Vek_1_1::InfoStringMap* info, int aspects);

// Rewrites the "ScanPath" line of the sequence: the placements of the posed
// frames that carry a scan (all posed frames with "ShowAllFrames"), then,
// while the sequence is in dynamic display, those of the posed frames after
// the last scan frame. Null (nothing changes) when the sequence has no
// "ScanPath" line.
Vek_1_1::SmartPtr<Tam::Line> updateScanPath(Tam::Sequence& sequence, Tam::Frames& frames);

// Writes the targets that pass `keep` into the point set `name` under the
// frames folder (created when missing) on the layer "Targets": their
// positions in `colour` (bytes red, green, blue, fourth, lowest byte first),
// the first kTargetPoints of them; the other points become filler points.
// Null, and nothing changes, when no target passes or there is no frames folder.
Vek_1_1::SmartPtr<Tam::PtSetObject> updateTargetsLayer(Tam::Sequence& sequence, const Tam::Targets& targets,
                                                       const std::function<bool(const Tam::Target&)>& keep,
                                                       const Vek_1_1::String& name, unsigned colour);
// The point set `name` under `frames`, made with kTargetPoints filler points when missing.
Vek_1_1::SmartPtr<Tam::PtSetObject> targetPointSet(Tam::Frames* frames, const Vek_1_1::String& name);
Vek_1_1::SmartPtr<Tam::ScanDataXYZ> pointSetOf(const Tam::PtSetObject* object);

// Hides the "ScanPath" line in the object's 3-D view when "hideTrajectory"
// (default true) is on; with it off the line keeps its visibility.
void applyHideTrajectory(Tam::Object& object);

// 0 when an open 3-D view of a sequence or sequence scan that supports
// double-clicks now shows `object` and was set up; 1 otherwise.
int reopenViewsToObject(Vek_1_1::SmartPtr<Tam::Object> object, const Vek_1_1::InfoStringMap* info);

// Aims `viewer` (the object's 3-D view when null) at the whole sequence:
// along the middle frame's view when it has a pose, then the host command
// "Camera3d:ViewAll_NoAnimate"; else "Camera3d:ViewISO_TOP_R_NO_ANIMATE".
void resetViewToSequence(Tam::Object& object, Tam::BaseViewer* viewer);

// The frame's viewing axis and image up (its -y) in the display root's
// coordinates; not normalised.
std::pair<Vek_1_1::Vec3d<double>, Vek_1_1::Vec3d<double>> frameViewDirection(const Tam::Frame& frame,
                                                                             const Tam::Frames& frames,
                                                                             const Tam::Sequence& sequence,
                                                                             const Tam::_3Root* root);

// Runs the host command `token` in `context` when its evaluation enables it.
void runHostCommand(const wchar_t* token, Tam::StateContext& context);

// Stops the current rendering of the sequence's 3-D view and renders it anew.
void abortSequenceRender(Tam::Sequence& sequence, bool moreDetails);

} // namespace RenderTools
