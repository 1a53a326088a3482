/*
 * Turns figures of a quality-check report into pictures and lists them in that same report.
 * addReaderEntries reads the marker-pair containers back out of the report tree, converts them to
 * plain bars and series and hands these to the drawing functions; addWallPicture draws one wall
 * from points it is given directly. The pair entries must be in the report before addReaderEntries
 * runs, because an absent one is simply not drawn. Tolerances arrive in metres and are multiplied
 * by 1000 here, since the plots and the Tolerances entry use millimetres.
 */
#include "src/Production/QualityReportPictures.h"

#include "src/Base/AttrAccess.h"
#include "src/Calibration/ReportPictures.h"

#include "TamLib/Attr.h"

#include <cmath>
#include <string>
#include <vector>

namespace Tam = Tamv6m2p4i30t0;
namespace fs = std::filesystem;
using Vek_1_1::String;

namespace Production {

namespace {

std::string text(const Tam::AttrContainer& c, const wchar_t* key)
{
    const auto* a = c.findAttr<Tam::Attr<String>>(String(key));
    return a ? a->value().stringAnsi() : std::string();
}

// A number stored as double or integer; NaN when missing.
double number(const Tam::AttrContainer& c, const wchar_t* key)
{
    // An attribute is looked up by its type as well as its key, so a value stored as int is missed
    // by the double lookup and needs the second one.
    if (const auto* a = c.findAttr<Tam::Attr<double>>(String(key))) return a->value();
    if (const auto* a = c.findAttr<Tam::Attr<int>>(String(key))) return a->value();
    return std::nan("");
}

// Gives -1 when the key is missing or not an int, so a stored 0 can be told from an absent count.
int integer(const Tam::AttrContainer& c, const wchar_t* key)
{
    const auto* a = c.findAttr<Tam::Attr<int>>(String(key));
    return a ? a->value() : -1;
}

void addPicture(const ReportContainer& root, const fs::path& folder, const std::wstring& key, const std::string& file,
                const cv::Mat& image)
{
    // An empty root or folder makes this a no-op, so callers need not test for either before they
    // draw.
    if (root && !folder.empty()) ReportPictures::add(*root, key, folder, file, image);
}

// "Marker_001001" shortened to "001001" for a legend.
std::string shortName(const std::string& marker)
{
    // Searching backwards from position 0 can match only at the very start, so a name with the
    // prefix further in stays whole. 7 is the length of the prefix.
    return marker.rfind("Marker_", 0) == 0 ? marker.substr(7) : marker;
}

std::vector<DistanceBar> distanceBars(const Tam::AttrContainer& pairs)
{
    std::vector<DistanceBar> bars;
    for (const Tam::AttrContainer::Field& f : pairs.fields()) {
        // Plain attributes among the fields carry no container and are not pairs.
        if (!f.container) continue;
        const Tam::AttrContainer& p = *f.container;
        DistanceBar bar;
        bar.label = text(p, L"From") + " - " + text(p, L"To");
        bar.errorMm = number(p, L"Error-mm");
        // A missing Measurement-m is NaN, which fails the comparison just as a stored -1 does.
        // Only a count of exactly 0 marks a marker as unmeasured; a missing count reads as -1 and
        // leaves the pair measured.
        bar.measured = number(p, L"Measurement-m") >= 0.0 && integer(p, L"FromMeasurementsCount") != 0 &&
                       integer(p, L"ToMeasurementsCount") != 0;
        bars.push_back(bar);
    }
    return bars;
}

// The frame-wise entries of each pair, labelled with the pair's names (taken
// from its first frame, else from the distance check's pair of that place).
std::vector<FrameSeries> frameSeries(const Tam::AttrContainer& frameWise, const Tam::AttrContainer* pairs)
{
    std::vector<Tam::AttrContainer::Field> checked;
    if (pairs) checked = pairs->fields();
    std::vector<FrameSeries> series;
    for (const Tam::AttrContainer::Field& f : frameWise.fields()) {
        if (!f.container) continue;
        FrameSeries s;
        for (const Tam::AttrContainer::Field& frame : f.container->fields()) {
            if (!frame.container) continue;
            // Set by the first frame that has a container. The separator alone makes the label
            // non-empty, so later frames never change it.
            if (s.label.empty())
                s.label = shortName(text(*frame.container, L"From")) + " - " + shortName(text(*frame.container, L"To"));
            s.errorsMm.emplace_back(integer(*frame.container, L"FrameIndex"), number(*frame.container, L"DistanceErrors-mm"));
        }
        // Reached with an empty label only when the pair had no frame containers. series.size() is
        // the place of the series being built, as it is appended afterwards: the third series
        // looks at the third field of pairs, so both entries must list the pairs in the same
        // order.
        if (s.label.empty() && series.size() < checked.size() && checked[series.size()].container)
            s.label = shortName(text(*checked[series.size()].container, L"From")) + " - " +
                      shortName(text(*checked[series.size()].container, L"To"));
        series.push_back(std::move(s));
    }
    return series;
}

// Lengths change from metres to millimetres, for example the default maxDistError 0.0012 becomes
// 1.2; the three counts are stored as they are.
void addTolerances(const ReportContainer& root, const QualityTolerances& t)
{
    const ReportContainer c = VgCalibrationReport::createAndAddSubContainer(root, String(L"Tolerances"));
    if (!c) return;
    setAttrValue<double>(c, String(L"MaxDistError-mm"), t.maxDistError * 1000.0);
    setAttrValue<double>(c, String(L"MaxDistErrorOVX-mm"), t.maxDistErrorOVX * 1000.0);
    setAttrValue<double>(c, String(L"MarkerMaxAccuracy-mm"), t.markerMaxAccuracy * 1000.0);
    setAttrValue<double>(c, String(L"MaxRMSPlane-mm"), t.maxRMSPlane * 1000.0);
    setAttrValue<int>(c, String(L"PointsCountMin"), t.pointsCountMin);
    setAttrValue<int>(c, String(L"MinFrames"), t.minFrames);
    setAttrValue<int>(c, String(L"MaxFrames"), t.maxFrames);
    setAttrValue<double>(c, String(L"MaxDistErrorCertificate-mm"), t.maxDistErrorCertificate * 1000.0);
    setAttrValue<double>(c, String(L"MaxDistErrorOVXCertificate-mm"), t.maxDistErrorOVXCertificate * 1000.0);
}

} // namespace

// The entry name serves both as the picture's key and as part of its file name. With the default
// maxRMSPlane of 0.001 m the colour limit is 2.0 * 0.001 * 1000 = 2 mm.
void addWallPicture(const ReportContainer& root, const fs::path& folder, const String& entry, const String& planeName,
                    const WallPoints& wall, const QualityTolerances& tolerances)
{
    const std::string title = "Distance from the fitted plane: " + planeName.stringAnsi();
    // Twice the plane tolerance saturates the colours: a wall within it stays pale.
    addPicture(root, folder, std::wstring(entry.view()), "FQC" + entry.stringAnsi() + ".png",
               drawWallResiduals(wall, title, 2.0 * tolerances.maxRMSPlane * 1000.0));
}

void addReaderEntries(const ReportContainer& root, const fs::path& folder, const QualityTolerances& tolerances)
{
    if (!root) return;
    // Stays null when the check stored no pairs; the frame-wise plot below still works then, only
    // without the fallback labels.
    const Tam::AttrContainer* pairs = root->getField(String(L"MarkerDistances"));
    if (pairs)
        addPicture(root, folder, L"MarkerDistances", "FQCMarkerDistances.png",
                   drawDistanceErrors(distanceBars(*pairs), tolerances.maxDistError * 1000.0,
                                      tolerances.xVariantTested() ? tolerances.maxDistErrorOVX * 1000.0 : 0.0));
    if (const Tam::AttrContainer* frameWise = root->getField(String(L"MarkerDistancesFrameWise")))
        addPicture(root, folder, L"MarkerDistancesFrameWise", "FQCFrameWise.png",
                   drawFrameWiseErrors(frameSeries(*frameWise, pairs), tolerances.maxDistError * 1000.0));
    // Written even when no picture was drawn, so the report shows its limits in either case.
    addTolerances(root, tolerances);
}

} // namespace Production
