// Drawing helpers of the live loop for the 3-D view of a sequence: target
// layers, the scan path, camera set-up and redraws. The view itself is the
// host's; these only ask it to update.
#pragma once

#include "TamLib/BaseViewer.h"
#include "TamLib/Object.h"
#include "VekBase/InfoStringMap.h"

#include <functional>

namespace Tamv6m2p4i30t0 {
class Sequence;
class Frames;
class Targets;
class Target;
} // namespace Tamv6m2p4i30t0

namespace RenderTools {

namespace Tam = Tamv6m2p4i30t0;

// Aborts the current drawing of the sequence's 3-D view and updates it.
void abortSequenceRender(Tam::Sequence& sequence, bool moreDetails);
// Shows or hides the object's "ScanPath" child by the option "hideTrajectory".
void applyHideTrajectory(Tam::Object& object);
// 0 when an open 3-D view of a sequence or scan now shows `object`; 1 otherwise.
int reopenViewsToObject(Vek_1_1::SmartPtr<Tam::Object> object, const Vek_1_1::InfoStringMap* info);
// Shows the whole sequence of `object` in `viewer` (its 3-D view when null).
void resetViewToSequence(Tam::Object& object, Tam::BaseViewer* viewer);
// Applies the view settings (mask 0x2 visibility distances, 0x1 idle delay);
// 1 when the object has no 3-D view.
int setupViewCamera(Tam::Object& object, const Vek_1_1::InfoStringMap* info, int mask);
void updateScanPath(Tam::Sequence& sequence, Tam::Frames& frames);
// Shows the targets that pass `keep` as the layer `layerName`.
void updateTargetsLayer(Tam::Sequence& sequence, const Tam::Targets& targets,
                        const std::function<bool(const Tam::Target&)>& keep, const Vek_1_1::String& layerName,
                        unsigned colour);

} // namespace RenderTools
