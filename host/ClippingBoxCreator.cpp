/*
 * Builds a ClippingBox under the project root, either from corners fixed when the command is
 * constructed or from the scan points below the object the active view shows. The corner text is
 * parsed separately by parseBoxCorners; the command itself only keeps the optional result. Without
 * fixed corners, execute calls scanBounds, which runs one Bounds visitor over each scan it can
 * read and merges the results in root coordinates. Both start with the minimum above the maximum,
 * and that inverted state is how "no points" is recognised at the end.
 */
#include "ClippingBoxCreator.h"

#include "HostLogFile.h"

#include "Tam3d/Base3dViewer.h"

#include "TamLib/IOMessages.h"
#include "TamLib/Models.h"
#include "TamLib/ScanPoints.h"

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

BoxCorners parseBoxCorners(const std::string& text)
{
    std::array<double, 6> v{};
    std::istringstream in(text);
    for (std::size_t i = 0; i < v.size(); ++i) {
        char comma = ',';
        // The separator is read before each number but the first, where comma keeps its preset
        // value. "1;2" is refused because ';' lands in comma, while "1, 2" passes because >> skips
        // blanks.
        if ((i > 0 && !(in >> comma)) || comma != ',' || !(in >> v[i]) || !std::isfinite(v[i]))
            throw std::invalid_argument("--clipping-box takes six numbers x0,y0,z0,x1,y1,z1 (metres)");
    }
    in >> std::ws;
    // Reaching the end here proves that nothing follows the sixth number, so "0,0,0,1,1,1 x" is
    // refused. Equal corners pass, which allows a flat box.
    if (!in.eof() || v[0] > v[3] || v[1] > v[4] || v[2] > v[5])
        throw std::invalid_argument("--clipping-box takes six numbers x0,y0,z0,x1,y1,z1 with x0 <= x1, y0 <= y1, z0 <= z1");
    return {{v[0], v[1], v[2]}, {v[3], v[4], v[5]}};
}

namespace {

class Bounds : public Tam::ScanPtVisitor {
public:
    explicit Bounds(const Vek_1_1::Mat4d<double>& toRoot) : ScanPtVisitor(0, -1), m_toRoot(toRoot) {}
    int visit(const Tam::ScanPoint& p) override
    {
        // The test must come before the transform: a point at exactly (0,0,0) in scan coordinates
        // would turn into the scan's position and stretch the box to it.
        if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) return 0;
        const Vec3d<double> q = m_toRoot.transform({p.x, p.y, p.z});
        min = {std::min(min.x, q.x), std::min(min.y, q.y), std::min(min.z, q.z)};
        max = {std::max(max.x, q.x), std::max(max.y, q.y), std::max(max.z, q.z)};
        return 0;
    }
    Vec3d<double> min{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                      std::numeric_limits<double>::max()};
    // The lowest double is -max(); numeric_limits<double>::min() is the smallest positive normal
    // value and would be wrong for negative coordinates.
    Vec3d<double> max{-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                      -std::numeric_limits<double>::max()};

private:
    Vek_1_1::Mat4d<double> m_toRoot;
};

// The active 3-D view (type 5 or 7) of the context; null when none.
Tam::Base3dViewer* active3dView(Tam::StateContext& context)
{
    auto* view = dynamic_cast<Tam::Base3dViewer*>(context.getActiveViewer());
    return view && (view->typeNumber() == 5 || view->typeNumber() == 7) ? view : nullptr;
}

// The box around every point of the scans at and below `top` (model-root
// coordinates); nothing without points.
std::optional<BoxCorners> scanBounds(const Tam::Object& top)
{
    BoxCorners box{{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                    std::numeric_limits<double>::max()},
                   {-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                    -std::numeric_limits<double>::max()}};
    for (const SmartPtr<Tam::PtSetObject>& scan : Tam::collectScanObjects(top)) {
        // Remembered so that only scans loaded here are unloaded again; data that was already in
        // memory stays there.
        const bool wasLoaded = scan->hasValidData();
        if (!wasLoaded && scan->loadData(-1) != Tam::IOMessages::Ok) continue;
        const SmartPtr<Tam::ScanDataInterf> data = scan->getScanDataInterf();
        if (!data) continue;
        Bounds bounds(scan->calcTrafoTo(nullptr));
        {
            // The block ends the lock before unload below. If the lock is not obtained, the
            // visitor never runs and bounds stays inverted.
            const Tam::PtDataReadLock lock(&data->ptDataAccess());
            if (lock.isLocked()) data->runScanPtVisitor(bounds, Tam::ScanDataInterf::AllPoints);
        }
        if (!wasLoaded && data->hasStoredPoints()) data->unload();
        // Merging inverted bounds changes nothing, so a scan without usable points needs no
        // special case.
        box.min = {std::min(box.min.x, bounds.min.x), std::min(box.min.y, bounds.min.y), std::min(box.min.z, bounds.min.z)};
        box.max = {std::max(box.max.x, bounds.max.x), std::max(box.max.y, bounds.max.y), std::max(box.max.z, bounds.max.z)};
    }
    // One axis is enough, because visit updates all three axes together.
    if (box.min.x > box.max.x) return std::nullopt;
    return box;
}

} // namespace

ClippingBoxCreator::ClippingBoxCreator(std::optional<BoxCorners> corners)
    : Command(String(L"View3d:CreateClippingBox"), nullptr), m_corners(corners)
{
}

bool ClippingBoxCreator::evaluate(Tam::StateContext& context) { return active3dView(context) != nullptr; }

int ClippingBoxCreator::execute(Tam::StateContext& context)
{
    // Cleared first, so that a run ending in NoTarget leaves lastBox null instead of the box of an
    // earlier run.
    m_last.reset();
    Tam::RootObject* root = Tam::Models::instance().theRoot();
    Tam::Base3dViewer* view = active3dView(context);
    if (!root || !view) return Tam::CommandResult::NoTarget;
    // The box lies around what the view shows (the whole project when it shows nothing of its own).
    const Tam::Object* shown = view->getObject() ? view->getObject() : root;
    // Fixed corners win, and then no scan is loaded or read.
    const std::optional<BoxCorners> corners = m_corners ? m_corners : scanBounds(*shown);
    if (!corners) {
        hostLog(1, String(L"Clipping box: no --clipping-box setting and no scan points in the view to place one around"));
        return Tam::CommandResult::NoTarget;
    }
    SmartPtr<Tam::ClippingBox> box(new Tam::ClippingBox());
    box->init();
    box->setCorners(corners->min, corners->max);
    root->addChild(box);
    // The Unique flag may alter the name, so the log line reads it back from the box.
    box->setName(String(L"ClippingBox"), Tam::NameFlag::Unique);
    hostLog(5, String::format(L"Clipping box %ls: %g %g %g to %g %g %g", box->getName().c_str(), corners->min.x,
                              corners->min.y, corners->min.z, corners->max.x, corners->max.y, corners->max.z));
    m_last = box;
    return Tam::CommandResult::Done;
}

} // namespace KyrHost
