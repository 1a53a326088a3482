#include "View3dShownPoints.h"
#include "View3dTool.h"
#include "View3dToolHandlers.h"

#include "Tam3d/Image.h"
#include "TamLib/ClippingBox.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataXYZ.h"
#include "TamLib/ScanPoints.h"
#include "TamLib/TreeObjects.h"

#include <algorithm>
#include <cmath>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// The picked area: the drawn pixels of this square about the pick.
constexpr int kAreaHalfSide = 4;

// The mean colour of the drawn pixels about (u, v) (v from the top row); nothing when none is drawn.
std::optional<std::array<double, 3>> areaColour(Tam::OglViewer& viewer, int u, int v)
{
    const SmartPtr<Tam::Image> image = viewer.renderToImage();
    std::array<double, 3> sum{};
    int count = 0;
    for (int y = v - kAreaHalfSide; y <= v + kAreaHalfSide; ++y)
        for (int x = u - kAreaHalfSide; x <= u + kAreaHalfSide; ++x) {
            const int row = image->height() - 1 - y;  // the image holds the bottom row first
            if (x < 0 || y < 0 || x >= image->width() || row < 0) continue;
            const std::uint8_t* p = &image->rgba()[(static_cast<std::size_t>(row) * image->width() + x) * 4];
            if (p[3] == 0) continue;
            for (int c = 0; c < 3; ++c) sum[c] += p[c];
            ++count;
        }
    if (count == 0) return std::nullopt;
    for (double& s : sum) s /= count;
    return sum;
}

// Gains that make the colour grey at its brightest channel; nothing for a colour with a dark channel.
std::optional<std::array<double, 3>> greyGains(const std::array<double, 3>& colour)
{
    const double top = std::max({colour[0], colour[1], colour[2]});
    std::array<double, 3> gains{};
    for (int c = 0; c < 3; ++c) {
        if (!(colour[c] >= 1.0)) return std::nullopt;
        gains[c] = top / colour[c];
    }
    return gains;
}

// Scales the colours of every coloured point of the scan (the records themselves).
class ColourScaler : public Tam::ScanPtVisitor {
public:
    explicit ColourScaler(const std::array<double, 3>& gains) : ScanPtVisitor(0, -1), m_gains(gains)
    {
        setPointInfoRequested(true);
    }
    int visit(const Tam::ScanPoint&) override
    {
        Tam::ScanPoint* record = pointRecord();
        if (!record || !(record->flags & Tam::ScanPoint::kColorValid)) return 0;
        std::uint8_t* channels[3] = {&record->r, &record->g, &record->b};
        for (int c = 0; c < 3; ++c)
            *channels[c] = static_cast<std::uint8_t>(std::min(255l, std::lround(*channels[c] * m_gains[c])));
        return 0;
    }

private:
    std::array<double, 3> m_gains;
};

SmartPtr<Tam::PtSetObject> scanObjectOf(const Tam::Object* shown)
{
    const Tam::RootObject* root = Tam::Models::instance().theRoot();
    if (!root || !shown) return {};
    for (const SmartPtr<Tam::PtSetObject>& scan : Tam::collectScanObjects(*root))
        if (scan.get() == shown) return scan;
    return {};
}

bool balance(Tam::PtSetObject& scan, const std::array<double, 3>& gains)
{
    const SmartPtr<Tam::ScanDataInterf> data = scan.getScanDataInterf();
    if (!data || !data->isLoaded()) return false;
    {
        const Tam::PtDataWriteLock lock(&data->ptDataAccess());
        if (!lock.isLocked()) return false;
        ColourScaler scaler(gains);
        data->runScanPtVisitor(scaler, Tam::ScanDataInterf::AllPoints);
    }
    if (const SmartPtr<Tam::ScanDataXYZ> set = scan.getPointSet()) set->setModified(true);
    return true;
}

// A scan of the project keeps its balanced colours: its files are written anew.
// False when they cannot be.
bool keep(Tam::PtSetObject& scan)
{
    Tam::FileDataObject::FileInfo info = scan.getFileInfo();
    if (info.dataPath.isEmpty() || info.metaPath.isEmpty()) return true;  // not stored in files
    return scan.save(&info) == 0;
}

class WhiteBalanceTool : public View3dTool<23> {
public:
    using View3dTool::View3dTool;
    bool picked(Tam::Base3dViewer& view, const Tam::ViewPick& pick) override
    {
        const SmartPtr<Tam::OglViewer> viewer = view.getOglViewer();
        const std::vector<ShownPoint> nearest = nearestShownPoints(view, pick.position, 1);
        const SmartPtr<Tam::PtSetObject> scan = nearest.empty() ? SmartPtr<Tam::PtSetObject>() : scanObjectOf(nearest[0].scan);
        const std::optional<std::array<double, 3>> colour = areaColour(*viewer, pick.u, pick.v);
        const std::optional<std::array<double, 3>> gains = colour ? greyGains(*colour) : std::nullopt;
        if (!scan || !gains || !balance(*scan, *gains)) {
            m_results.say(L"White balance: pick an area of a scan that should be white");
            return true;
        }
        viewer->rebuildDisplayContent();
        if (!keep(*scan)) m_results.say(L"White balance: the balanced colours cannot be written to the scan's files");
        m_results.whiteBalance = WhiteBalance{*gains, *colour, scan->getName().c_str()};
        m_results.say(String::format(L"White balance of %ls: gains %.4f %.4f %.4f", scan->getName().c_str(),
                                     (*gains)[0], (*gains)[1], (*gains)[2])
                          .c_str());
        return false;
    }
};

} // namespace

SmartPtr<Tam::ViewInputHandler> makeWhiteBalanceTool(View3dToolResults& results)
{
    return makeView3dTool<WhiteBalanceTool>(results);
}

} // namespace KyrHost
