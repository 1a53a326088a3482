// The host's 3-D view tools: commands that make a tool the active input mode
// of the context's 3-D view (Tam3d/Base3dViewer.h); the user's picks in the
// view then go to the tool, which acts on the view's camera or the model.
//   "View3d:SetRotationPoint"     (mode 12) the picked point becomes the rotation point; done.
//   "View3d:AlignToUpsideOneClick" (mode 12) a pick on the floor: the camera rolls so that
//                                 the floor's normal points up in the picture; done.
//   "ViewQuick:MeasureLine"       (mode 9)  two picks give a distance; goes on for the next pair.
//   "View3d:ManualWhiteBalancing" (mode 23) a pick on what should be white: the colours of the
//                                 picked scan are balanced so that it is grey; done.
// Starting a tool ends the tool that was active. The commands are enabled
// with an active 3-D view (type 5 or 7); without one they answer NoTarget.
// What the tools measured is printed, logged and kept (results()).
// User-interface thread only.
#pragma once

#include "TamLib/Command.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/Vec.h"

#include <array>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Tamv6m2p4i30t0 {
class Base3dViewer;
class ViewInputHandler;
} // namespace Tamv6m2p4i30t0

namespace KyrHost {

struct Measurement {
    Vek_1_1::Vec3d<double> from, to;
    double distance = 0.0;
};

struct WhiteBalance {
    std::array<double, 3> gains{1.0, 1.0, 1.0};  // red, green, blue
    std::array<double, 3> picked{};              // the picked area's mean colour
    std::wstring scan;                           // the name of the scan balanced
};

// What the tools did last, and where they say it.
struct View3dToolResults {
    explicit View3dToolResults(std::ostream& out) : out(out) {}
    std::ostream& out;
    std::optional<Measurement> measurement;
    std::optional<WhiteBalance> whiteBalance;
    // Says a result: on `out` and in the host log.
    void say(const std::wstring& text) const;
};

class View3dToolCommand : public Tamv6m2p4i30t0::Command {
public:
    using MakeHandler = std::function<Vek_1_1::SmartPtr<Tamv6m2p4i30t0::ViewInputHandler>()>;
    View3dToolCommand(const wchar_t* token, MakeHandler make);
    bool evaluate(Tamv6m2p4i30t0::StateContext& context) override;
    int execute(Tamv6m2p4i30t0::StateContext& context) override;

private:
    MakeHandler m_make;
};

// The four tool commands, registered for the object's life.
class View3dTools {
public:
    explicit View3dTools(std::ostream& out);
    ~View3dTools();
    const View3dToolResults& results() const { return *m_results; }

private:
    std::unique_ptr<View3dToolResults> m_results;
    std::vector<std::unique_ptr<View3dToolCommand>> m_commands;
};

} // namespace KyrHost
