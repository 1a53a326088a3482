// The host command "View3d:CreateClippingBox", a tool of the active 3-D view:
// a clipping box in the project (a ClippingBox in the root, "ClippingBox",
// ".1", ".2" ... when the name is taken), shown in the view. The user would
// drag it in the view; this host takes it from the host setting
// --clipping-box (model-root coordinates, metres), else from the points of
// the scans the view shows (their bounding box; scans not in memory are
// loaded and let go again). Enabled with an active 3-D view (type 5 or 7).
// Done; NoTarget without a project root or an active 3-D view, or without a
// setting and without points. Runs on the executing thread; the caller holds
// the model lock.
#pragma once

#include "TamLib/Command.h"
#include "TamLib/ClippingBox.h"
#include "VekBase/Vec.h"

#include <array>
#include <optional>
#include <string>

namespace KyrHost {

struct BoxCorners {
    Vek_1_1::Vec3d<double> min, max;
};

// "x0,y0,z0,x1,y1,z1" (six finite numbers, each of the first three at most
// the one three places on); throws std::invalid_argument naming the setting.
BoxCorners parseBoxCorners(const std::string& text);

class ClippingBoxCreator : public Tamv6m2p4i30t0::Command {
public:
    explicit ClippingBoxCreator(std::optional<BoxCorners> corners);
    bool evaluate(Tamv6m2p4i30t0::StateContext& context) override;
    int execute(Tamv6m2p4i30t0::StateContext& context) override;
    // The box the last run added (null when none).
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::ClippingBox> lastBox() const { return m_last; }

private:
    std::optional<BoxCorners> m_corners;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::ClippingBox> m_last;
};

} // namespace KyrHost
