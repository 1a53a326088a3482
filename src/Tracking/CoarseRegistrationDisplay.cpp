// The overlap display of the loop closing: an "Overlaps" container below the
// sequence with one line per frame that has confirmed overlaps, drawn as a
// star of spokes from the frame's origin to each overlapping frame's.
#include "src/Tracking/CoarseRegistration.h"

#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Tracking/TrackingOptions.h"

#include "TamLib/Line.h"
#include "TamLib/Models.h"
#include "TamLib/TreeObjects.h"

namespace Kyr {

using namespace Tamv6m2p4i30t0;

namespace {

Vek_1_1::Mat4d<double> originOf(const Frame& frame)
{
    const Vek_1_1::Mat4d<double> pose = frame.getTrafoOut();
    Vek_1_1::Mat4d<double> m = Vek_1_1::Mat4d<double>::identity();
    m[12] = pose[12];
    m[13] = pose[13];
    m[14] = pose[14];
    return m;
}

} // namespace

ResultCode CoarseRegistration::showOverlaps()
{
    overlapFrames = 0;
    for (const auto& [frame, list] : overlaps) overlapFrames += list.empty() ? 0 : 1;
    if (!TrackingOptions::named<bool>(TrackingOptions::current(), L"LoopShowOverlaps")) return ResultCode::Ok;
    if (!sequence || frames.empty()) return kMissingInput;
    const Vek_1_1::String name(L"Overlaps");
    const Vek_1_1::SmartPtr<Container> folder =
        Videogrammetry::getFolder<Container>(Vek_1_1::SmartPtr<Object>(sequence.get()), name, true);
    if (!folder) return ResultCode::Ok;
    Videogrammetry::setLayer(Vek_1_1::SmartPtr<Object>(folder.get()), name);
    for (const auto& [frame, list] : overlaps) {
        if (list.empty() || !(frame->flags() & HasOverlaps)) continue;
        Vek_1_1::SmartPtr<Line> line(new Line());
        line->init();
        const Vek_1_1::String lineName = Vek_1_1::String(L"Overlaps_") + frame->getName();
        line->setName(lineName);
        Videogrammetry::setLayer(Vek_1_1::SmartPtr<Object>(line.get()), name);
        std::vector<Vek_1_1::Mat4d<double>> points;
        const Vek_1_1::Mat4d<double> a = originOf(*frame);
        for (const FramePtr& b : list) {
            points.push_back(a);
            points.push_back(originOf(*b));
            points.push_back(a);
        }
        if (auto* trafos = line->trafosAttr()) trafos->assign(points);
        AllocMain lock(Models::instance().context(-1));
        if (!folder->findChild(lineName, Line::Class())) folder->addChild(Vek_1_1::SmartPtr<Object>(line.get()));
    }
    return ResultCode::Ok;
}

} // namespace Kyr
