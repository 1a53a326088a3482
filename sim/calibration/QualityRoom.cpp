/*
 * Builds a four-wall room with 16 coded corner markers and writes the marker-distance, tolerance
 * and plane files that describe it. One constant wall table drives the geometry: its order fixes
 * the marker numbers, the codes and the polygons. makeQualityRoom fills the scene with the faults
 * applied, but the pairs and walls without them. writeQualityCheckFiles reads just the pairs and
 * walls, so a moved or missing marker shows up as a difference between scene and files.
 */
#include "sim/calibration/QualityRoom.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/Attr.h"
#include "TamLib/AttrContainer.h"
#include "sim/scanner/ToolArguments.h"
#include "sim/world/RingMarker.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace sim {

namespace {

using Tamv6m2p4i30t0::AttrContainer;
using Tamv6m2p4i30t0::CustAttr;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

// One wall's plane, its test area's corners (polygon order) and the markers' x direction.
struct WallGeometry {
    const char* name;
    cv::Vec3d point, normal; // normal towards the room
    cv::Vec3d corners[4];
    cv::Vec3d xDirection;
};

// The test areas' corner markers: on the back wall and the floor x = +-0.35,
// on the walls y = +-0.25; the side walls' and the floor's areas reach from
// z = 0.15 to z = 0.5, next to the back wall.
constexpr double kX = 0.35, kY = 0.25, kBack = 0.6, kSide = 0.6, kFloor = 0.5, kNear = 0.15, kFar = 0.5;

const WallGeometry kWalls[4] = {
    {"Wall_1", {0, 0, kBack}, {0, 0, -1}, {{-kX, -kY, kBack}, {kX, -kY, kBack}, {kX, kY, kBack}, {-kX, kY, kBack}}, {1, 0, 0}},
    {"Wall_2", {-kSide, 0, 0}, {1, 0, 0},
     {{-kSide, -kY, kFar}, {-kSide, -kY, kNear}, {-kSide, kY, kNear}, {-kSide, kY, kFar}}, {0, 0, -1}},
    {"Wall_3", {kSide, 0, 0}, {-1, 0, 0},
     {{kSide, -kY, kNear}, {kSide, -kY, kFar}, {kSide, kY, kFar}, {kSide, kY, kNear}}, {0, 0, 1}},
    {"Wall_4", {0, kFloor, 0}, {0, -1, 0},
     {{-kX, kFloor, kFar}, {kX, kFloor, kFar}, {kX, kFloor, kNear}, {-kX, kFloor, kNear}}, {1, 0, 0}},
};

// The argument's type picks the stored attribute type: 0.07 is kept as a double, minFrames as an
// int. Changing a literal from 0.0 to 0 would change the file.
template <class T>
void addValue(AttrContainer& c, const char* name, const T& value)
{
    SmartPtr<CustAttr<T>> a(new CustAttr<T>());
    a->setValue(value);
    c.addAttribute(a, String::fromUtf8(name));
}

void writeContainer(const AttrContainer& c, const std::filesystem::path& path)
{
    std::string message;
    if (KyrFile::write(c, String(path.wstring()), Tamv6m2p4i30t0::ModelFormat::Tagged, true, &message) != 0)
        throw std::runtime_error("cannot write " + path.string() + ": " + message);
}

} // namespace

// Searches the printed scene: a moved marker gives its shifted centre, a missing one throws.
cv::Vec3d QualityRoom::markerCentre(int code) const
{
    for (const RingMarker& m : scene.markers())
        if (m.code == code)
            return m.centre;
    throw std::out_of_range("no marker " + std::to_string(code) + " in the quality room");
}

QualityRoom makeQualityRoom(std::uint64_t textureSeed, double dotRadius, const QualityRoomFaults& faults)
{
    if (!(dotRadius >= 0.002 && dotRadius <= 0.03))
        throw std::invalid_argument("the room's ring markers have a dot radius of 2 to 30 mm");
    constexpr int kCorners = 4 * 4;
    if (faults.movedMarker < -1 || faults.movedMarker >= kCorners || faults.missingMarker < -1 ||
        faults.missingMarker >= kCorners)
        throw std::invalid_argument("the room's corner markers are numbered 0 to 15");
    if (faults.movedMarker >= 0) {
        // Four corners per wall, so marker 13 lies on row 3, the floor with normal (0, -1, 0): a
        // shift of (0.01, 0, 0) passes, while (0, 0.01, 0) would leave the floor and is refused.
        const cv::Vec3d& normal = kWalls[faults.movedMarker / 4].normal;
        if (!(cv::norm(faults.markerShift) <= 0.1) || std::abs(faults.markerShift.dot(normal)) > 1e-9)
            throw std::invalid_argument("a moved marker stays on its wall, within 0.1 m of its place");
    }
    QualityRoom room;
    room.scene.setTextureSeed(textureSeed);
    for (const WallGeometry& w : kWalls)
        room.scene.addPlane(w.point, w.normal, 0.8);
    const std::vector<int>& codes = validRingCodes();
    // The corners take 16 successive entries of the code list from this index on, so
    // validRingCodes must hold at least 316.
    std::size_t next = 300;
    std::vector<std::pair<int, cv::Vec3d>> nominal; // code, nominal centre
    for (const WallGeometry& w : kWalls) {
        QualityRoom::Wall wall{w.name, {}};
        for (const cv::Vec3d& c : w.corners) {
            const int index = static_cast<int>(nominal.size());
            const int code = codes[next++];
            nominal.emplace_back(code, c);
            wall.corners.push_back(code);
            // The code is already taken and listed by now, so leaving a marker out does not shift
            // the codes of those after it.
            if (index != faults.missingMarker)
                room.scene.addMarker(code, index == faults.movedMarker ? c + faults.markerShift : c, w.normal, w.xDirection,
                                     dotRadius);
        }
        room.walls.push_back(wall);
    }
    // Six pairs spread over the distances from 0.5 to 2.0 m, same-wall and across walls.
    std::vector<QualityRoom::Pair> candidates;
    for (std::size_t i = 0; i < nominal.size(); ++i)
        for (std::size_t j = i + 1; j < nominal.size(); ++j) {
            // Both limits are included: the back wall's left edge, 0.5 m from y = -0.25 to 0.25,
            // counts; a side wall's 0.35 m edge does not.
            const double d = cv::norm(nominal[i].second - nominal[j].second);
            if (d >= 0.5 && d <= 2.0)
                candidates.push_back({nominal[i].first, nominal[j].first, d});
        }
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.distance < b.distance; });
    // Takes the entries at k/5 of the sorted list, ends included: 101 candidates would give 0, 20,
    // 40, 60, 80 and 100. The list must not be empty, or size() - 1 would wrap; the back wall's
    // 0.7 m edges see to that.
    for (int k = 0; k < 6; ++k)
        room.pairs.push_back(candidates[static_cast<std::size_t>(k) * (candidates.size() - 1) / 5]);
    return room;
}

// "6:0,5,0" gives marker 6 and the shift (0, 0.005, 0) in metres. `faults` is filled as the text
// is read, so after a throw it may hold part of the result.
void parseMovedMarker(const std::string& text, const std::string& option, QualityRoomFaults& faults)
{
    const std::size_t colon = text.find(':');
    const auto bad = [&] { return KyrSim::BadArgument(option + " takes I:DX,DY,DZ (millimetres), not '" + text + "'"); };
    if (colon == std::string::npos)
        throw bad();
    faults.movedMarker = KyrSim::wholeArgument<int>(text.substr(0, colon), option, 0, 15);
    std::size_t at = colon + 1;
    for (int k = 0; k < 3; ++k) {
        // The third number runs to the end of the text, so a fourth part or trailing characters
        // fail the `stop` check below.
        const std::size_t end = k < 2 ? text.find(',', at) : text.size();
        if (end == std::string::npos)
            throw bad();
        double mm = 0;
        const auto [stop, ec] = std::from_chars(text.data() + at, text.data() + end, mm);
        // from_chars reads "inf" and "nan" as numbers, hence the finite check; `stop` short of the
        // end means leftover characters.
        if (ec != std::errc() || stop != text.data() + end || !std::isfinite(mm))
            throw bad();
        faults.markerShift[k] = mm * 1e-3;
        at = end + 1;
    }
}

std::string markerName(int code)
{
    char name[32];
    std::snprintf(name, sizeof name, "Marker_%06d", code);
    return name;
}

std::string qualityCheckDeviceName(const std::string& ident)
{
    // rfind from position 0 can match just at the start, so this tests for a prefix and longer
    // idents match too.
    for (const char* prefix : {"ORVANDINE_0", "ORVANDINE_1"})
        if (ident.rfind(prefix, 0) == 0)
            return prefix;
    return "";
}

std::vector<std::filesystem::path> writeQualityCheckFiles(const std::filesystem::path& folder, const std::string& ident,
                                                          const QualityRoom& room, const std::string& isoDate,
                                                          const QualityToleranceValues& t)
{
    // With no device name the other two files are called ".tol" and ".fqc".
    const std::string device = qualityCheckDeviceName(ident);
    // Without a device name of its own the marker file is the room's "FQC markers.mdf".
    const std::filesystem::path mdf = folder / ((device.empty() ? "FQC markers" : device) + ".mdf"),
                                tol = folder / (device + ".tol"),
                                fqc = folder / (device + ".fqc");
    {
        // Binary mode keeps the line ends as a plain line feed on Windows too; the block closes
        // the file before the next ones are written.
        std::ofstream out(mdf, std::ios::binary);
        out << "# Marker definition file\n# Date: " << isoDate << "\n# Sensor: " << ident
            << "\n# Marker;Marker;Nominal[m];Actual[m]\n";
        for (const QualityRoom::Pair& p : room.pairs) {
            char row[160];
            std::snprintf(row, sizeof row, "%s;%s;%.5f;%.5f\n", markerName(p.from).c_str(), markerName(p.to).c_str(),
                          p.distance, 0.0);
            out << row;
        }
        // A stream that failed to open stays failed, so this one check after the rows covers the
        // opening as well.
        if (!out)
            throw std::runtime_error("cannot write the marker file " + mdf.string());
    }

    SmartPtr<AttrContainer> tolerances(new AttrContainer());
    tolerances->init();
    addValue(*tolerances, "maxDistErrorCertificate", t.maxDistErrorCertificate);
    addValue(*tolerances, "maxDistErrorOVXCertificate", t.maxDistErrorOVXCertificate);
    addValue(*tolerances, "maxDistError", t.maxDistError);
    addValue(*tolerances, "maxDistErrorOVX", t.maxDistErrorOVX);
    addValue(*tolerances, "markerMaxAccuracy", t.markerMaxAccuracy);
    addValue(*tolerances, "minFrames", t.minFrames);
    addValue(*tolerances, "maxFrames", t.maxFrames);
    addValue(*tolerances, "maxRMSPlane", t.maxRMSPlane);
    addValue(*tolerances, "pointsCountMin", t.pointsCountMin);
    writeContainer(*tolerances, tol);

    SmartPtr<AttrContainer> planes(new AttrContainer());
    planes->init();
    for (const QualityRoom::Wall& w : room.walls) {
        SmartPtr<AttrContainer> plane(new AttrContainer());
        plane->init();
        plane->setName(String::fromUtf8(w.name));
        std::vector<String> polygon;
        for (int code : w.corners)
            polygon.push_back(String::fromUtf8(markerName(code)));
        addValue(*plane, "polygon", polygon);
        addValue(*plane, "brush", 0.07);
        addValue(*plane, "border", 0.1);
        planes->addField(plane, String::fromUtf8(w.name));
    }
    writeContainer(*planes, fqc);
    return {mdf, tol, fqc};
}

} // namespace sim
