/*
 * Reconstructs line targets and shows the result in two ways: as named lines in a host container
 * and as shapes in a VRML file. The container update runs each chosen target through the
 * reconstructer, then creates, moves or removes its display line; the target's flags and the
 * line's name tie the two together. The file export hands one stream to the static writers in
 * turn, between an opening and a closing part that enclose all shapes. Both ways leave out targets
 * that are not reconstructed, and bad ones unless the option to show them is on.
 */
#include "src/Tracking/Export3d.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/LineFeatures.h"
#include "src/DataStructures/LineTargets.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Edges/EdgeOptions.h"
#include "src/Tracking/LineGeometry.h"
#include "src/Tracking/Lineseg3dReconstructer.h"

#include "DurableFile/DurableFile.h"
#include "TamLib/Line.h"
#include "TamLib/Models.h"
#include "TamLib/TreeObjects.h"

#include <Eigen/Dense>

#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>

namespace Kyr::Edges {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr unsigned kLayerKey = 10;
constexpr unsigned kChildFlags = 0x34;
constexpr unsigned kNameFlag = 4;

// Target 7 without bad bits becomes "Line_7"; with bad bits it becomes "BadLine_7_" followed by
// its status letters. findDisplayLine searches for exactly these forms, so the two must change
// together.
String displayName(const Tam::LineTarget& t)
{
    const unsigned status = t.flags() & Tam::LineTargetFlag::BadLineMask;
    std::wstring name = (status ? L"BadLine_" : L"Line_") + std::to_wstring(t.id());
    if (status) {
        name += L"_";
        // Zero characters in the letters are skipped, as one would end the name early when it is
        // read through c_str().
        for (char c : LineStatus::letters(status))
            if (c) name += static_cast<wchar_t>(c);
    }
    return String(name.c_str());
}

// Searches by number alone and ignores the status letters, because they may differ from those the
// line was named with. Returns null when no child matches. The pointer is borrowed from the
// container.
Tam::Line* findDisplayLine(const Tam::Container& container, std::uint32_t number)
{
    const std::wstring good = L"Line_" + std::to_wstring(number);
    // The closing underscore keeps number 1 from matching "BadLine_12_"; a good name is compared
    // whole for the same reason.
    const std::wstring bad = L"BadLine_" + std::to_wstring(number) + L"_";
    for (const SmartPtr<Tam::Object>& child : container.children()) {
        // The class check must come before the cast below, since the container can hold other
        // kinds of objects.
        if (!child || child->getClassType() != Tam::Line::Class()) continue;
        const std::wstring_view name = child->getName().view();
        if (name == good || name.starts_with(bad)) return static_cast<Tam::Line*>(child.get());
    }
    return nullptr;
}

// An identity matrix with the point in elements 12 to 14, the translation part.
Vek_1_1::Mat4d<double> pointTrafo(double x, double y, double z)
{
    Vek_1_1::Mat4d<double> m = Vek_1_1::Mat4d<double>::identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Replaces both end points at once: e[0] to e[2] is the first, e[3] to e[5] the second. A line
// without the attribute is left as it is.
void setPoints(Tam::Line& line, const std::array<double, 6>& e)
{
    auto* trafos = line.trafosAttr();
    if (!trafos) return;
    trafos->assign({pointTrafo(e[0], e[1], e[2]), pointTrafo(e[3], e[4], e[5])});
}

void writePoint(std::ostream& os, double x, double y, double z)
{
    os << "         " << x << ' ' << y << ' ' << z << " ,\n";
}

// In VRML an index of -1 ends a polyline. Points 0 and 1 give "0,1,-1", or "0,1,0,-1" when closed,
// which leads back to the first point.
void writeIndexLine(std::ostream& os, int i, int k, bool closed)
{
    os << "      " << i << ',' << k;
    if (closed) os << ',' << i;
    os << ",-1,\n";
}

// Leaves the point list open. The caller writes the points, closes that list and opens coordIndex
// itself, and closeIndexedLineSet then ends the index list and the shape.
void openIndexedLineSet(std::ostream& os)
{
    os << "\nShape {\n  geometry IndexedLineSet {\n    coord Coordinate {\n      point [\n";
}

void closeIndexedLineSet(std::ostream& os, const char* colourLine)
{
    os << "    ]\n  }\n  appearance Appearance {\n    material  Material {\n" << colourLine
       << "\n    }\n  }\n}\n";
}

// The same condition under which updateLineContainer keeps a display line, so file and container
// agree on which targets are visible.
bool isShown(const Tam::LineTarget& t, bool showBad)
{
    return (t.flags() & Tam::LineTargetFlag::Reconstructed) &&
           (!(t.flags() & Tam::LineTargetFlag::BadLineMask) || showBad);
}

} // namespace

void Export3d::updateLineContainer(Tam::Sequence* sequence, bool postProcessing) const
{
    if (!sequence) return;
    const Tam::LineFeatures* features = sequence->lineFeatures();
    const Tam::LineTargets* targets = sequence->lineTargets();
    // With no features or no targets the function ends before taking the lock, and display lines
    // already in the container stay.
    if (!features || !targets || features->size() == 0 || targets->size() == 0) return;
    Tam::AllocMain lock(KyrAttr::currentContext());
    const SmartPtr<Tam::Object> parent(sequence);
    // Looked up first without creating, so that the layer is set only on a container made here and
    // an existing one keeps its own.
    SmartPtr<Tam::Container> container = Tam::Videogrammetry::getFolder<Tam::Container>(parent, String(L"LineContainer"), false);
    if (!container) {
        container = Tam::Videogrammetry::getFolder<Tam::Container>(parent, String(L"LineContainer"), true);
        if (container) Tam::Videogrammetry::setLayer(SmartPtr<Tam::Object>(container.get()), kLayerKey);
    }
    if (container) updateLineContainer(sequence, container.get(), postProcessing);
}

// Sequence, container and line targets must not be null; the overload above checks this and holds
// the allocation lock during the call.
void Export3d::updateLineContainer(Tam::Sequence* sequence, Tam::Container* container, bool postProcessing) const
{
    Tam::LineTargets* targets = sequence->lineTargets();
    const bool showBad = EdgeOptions::showBadLines();
    Lineseg3dReconstructer reconstructer(postProcessing);
    for (std::uint32_t i = 0; i < targets->size(); ++i) {
        Tam::LineTarget* target = targets->getByIndex(i);
        if (!target) continue;
        // Both outcomes below clear Seen, so a target is taken up again in a normal update only
        // after something has marked it anew. Post-processing ignores the mark and takes every
        // target.
        if (!postProcessing && !(target->flags() & Tam::LineTargetFlag::Seen)) continue;
        // Bit 0x4 records that the target has a display line: it is set below when a line is shown
        // and cleared when it is not. Without the bit the search by name is spared and a new line
        // is made.
        const bool hadLine = target->flags() & 0x4u;
        Tam::Line* line = hadLine ? findDisplayLine(*container, target->id()) : nullptr;
        reconstructer.reconstructLineseg(sequence->lineFeatures(), sequence->frames(), sequence->camera(), target);
        // Read again, so that the decision rests on the flags as the reconstruction left them.
        std::uint32_t flags = target->flags();
        const bool bad = flags & Tam::LineTargetFlag::BadLineMask;
        if (!(flags & Tam::LineTargetFlag::Reconstructed) || (bad && !showBad)) {
            flags &= ~(Tam::LineTargetFlag::Seen | 0x4u);
            // A line shown by an earlier update is taken out of its parent, because the target no
            // longer qualifies.
            if (line && line->getParent()) line->getParent()->rmChild(line);
            target->flags(flags);
            continue;
        }
        flags = (flags & ~Tam::LineTargetFlag::Seen) | 0x4u;
        // Holds the found line, or stays empty when there was none, in which case a new line takes
        // its place.
        SmartPtr<Tam::Line> held(line);
        const bool created = !line;
        if (created) {
            held = SmartPtr<Tam::Line>(new Tam::Line());
            held->init();
        }
        // While bad lines are shown, a target's status letters can change between updates, so the
        // name is then written every time.
        if (created || showBad) {
            held->setName(displayName(*target), kNameFlag);
            Tam::Videogrammetry::setLayer(SmartPtr<Tam::Object>(held.get()), kLayerKey);
        }
        setPoints(*held, target->endpoints());
        // Only a line without a parent is added, which keeps an existing one from entering the
        // container twice. Name and points are already set by then.
        if (!held->getParent()) container->addChild(SmartPtr<Tam::Object>(held.get()), kChildFlags);
        target->flags(flags);
    }
    const NonLinearLineOpt& opt = reconstructer.optimizer();
    // The statistics are for post-processing only. The negated comparison also ends here if the
    // average is not a number.
    if (!postProcessing || !(opt.avgNumIterations() > 0.0)) return;
    const ReconstructionParams& p = reconstructer.params();
    if (!p.nonlinRobust)
        KYR_LOG(1000, L"%s", L"Weighting: none");
    else
        KYR_LOG(1000, L"Weighting: cutoff %0.1f x %s  Tukey-weighted reproj.error/line: %0.2f -> %0.2f",
                p.weightsCutoff, p.robustMedian ? L"median" : L"mean", opt.avgInitialError_weighted(),
                opt.avgFinalError_weighted());
    KYR_LOG(1000, L"Non-weighted reproj.error/line: %0.2f -> %0.2f", opt.avgInitialError(), opt.avgFinalError());
    KYR_LOG(1000, L"Lev-M. iterations/line: %0.1f", opt.avgNumIterations());
    // Guards against division by zero: 5 outliers of 200 features give 2.5 percent, no features at
    // all give 0.
    const double share = opt.totalFeas() ? 100.0 * static_cast<double>(opt.outlierFeas()) / opt.totalFeas() : 0.0;
    KYR_LOG(1000, L"Outlier features %0.1f%% (of %llu)", share, static_cast<unsigned long long>(opt.totalFeas()));
}

void Export3d::vrmlExportBegin(std::ostream& os)
{
    if (os.good()) os << "#VRML V2.0 utf8\n\nGroup { children [\n";
}

void Export3d::vrmlExportEnd(std::ostream& os)
{
    if (os.good()) os << "\n] }\n";
}

// Draws each frame's camera as a pyramid of five points: the four image corners cast out to
// frustumDepth, then the camera centre. The shape is computed once in camera coordinates and moved
// by each frame's pose.
void Export3d::vrmlExportCameras(std::ostream& os, const Tam::Frames* frames, const KyrCamera* camera,
                                 bool closedEdges, double frustumDepth)
{
    if (!os.good() || !frames || frames->size() == 0 || !camera) return;
    openIndexedLineSet(os);
    const Eigen::Matrix3d Kinv = Geometry::egCalcInverseIntrinsic(Geometry::egIntrinsicMat(camera));
    // The corners are pixel positions, so a 1920 x 1080 image reaches to (1919, 1079).
    const double w = camera->width(), h = camera->height();
    std::vector<Eigen::Vector3d> frustum;
    for (const Eigen::Vector2d& c : {Eigen::Vector2d(0, 0), Eigen::Vector2d(w - 1, 0), Eigen::Vector2d(w - 1, h - 1),
                                     Eigen::Vector2d(0, h - 1)})
        frustum.push_back(frustumDepth * (Kinv * c.homogeneous()));
    // The centre must come last: the index list below takes offset 4 of each group as the apex.
    frustum.push_back(Eigen::Vector3d::Zero());
    int written = 0;
    for (unsigned i = 0; i < frames->size(); ++i) {
        const Tam::Frame* f = frames->get(i);
        if (!f) continue;
        const Eigen::Matrix3d R = Geometry::egExtrinsicRotation(f);
        const Eigen::Vector3d t = Geometry::egExtrinsicTranslation(f);
        for (const Eigen::Vector3d& q : frustum) {
            // Inverts q = R * g + t; the transpose serves as the inverse because R is a rotation.
            const Eigen::Vector3d g = R.transpose() * (q - t);
            writePoint(os, g.x(), g.y(), g.z());
        }
        // Counts the frames written, not the loop index. With a null frame among three, two groups
        // are written and the indices run from 0 to 9 without a gap.
        ++written;
    }
    os << "      ]\n    }\n    coordIndex [\n";
    for (int j = 0; j < written; ++j) {
        const int b = 5 * j;
        // The second camera has b = 5: corners 5 to 8 and centre 9. The first four edges run round
        // the image border, the last four from the centre to the corners.
        const int edges[8][2] = {{b, b + 1},     {b + 1, b + 2}, {b + 2, b + 3}, {b + 3, b},
                                 {b + 4, b},     {b + 4, b + 1}, {b + 4, b + 2}, {b + 4, b + 3}};
        for (const auto& e : edges) writeIndexLine(os, e[0], e[1], closedEdges);
    }
    closeIndexedLineSet(os, "      diffuseColor 1 0 0 ");
}

void Export3d::vrmlExportLineTargets(std::ostream& os, const Tam::LineTargets* targets, bool closedEdges)
{
    if (!os.good()) return;
    openIndexedLineSet(os);
    const bool showBad = EdgeOptions::showBadLines();
    int written = 0;
    // A null list still yields a complete shape with empty point and index lists.
    for (std::uint32_t i = 0; targets && i < targets->size(); ++i) {
        const Tam::LineTarget* t = targets->getByIndex(i);
        if (!t || !isShown(*t, showBad)) continue;
        const auto& e = t->endpoints();
        writePoint(os, e[0], e[1], e[2]);
        writePoint(os, e[3], e[4], e[5]);
        ++written;
    }
    os << "      ]\n    }\n    coordIndex [\n";
    // Line k owns points 2k and 2k + 1, so the third line written joins 4 and 5. This holds
    // because skipped targets are not counted.
    for (int k = 0; k < written; ++k) writeIndexLine(os, 2 * k, 2 * k + 1, closedEdges);
    closeIndexedLineSet(os, "      diffuseColor 1 1 1 ");
}

void Export3d::vrmlExportTargets(std::ostream& os, const Tam::Targets* targets)
{
    std::vector<Vek_1_1::Vec3d<double>> points;
    for (std::uint32_t i = 0; targets && i < targets->size(); ++i) {
        const Tam::Target* t = targets->get(i);
        if (t && (t->flags() & Tam::TargetFlag::Valid)) points.push_back(t->position());
    }
    vrmlExportPointSet(os, points, {0.0, 1.0, 0.0});
}

void Export3d::vrmlExportPointSet(std::ostream& os, const std::vector<Vek_1_1::Vec3d<double>>& points,
                                  const Vek_1_1::Vec3d<double>& colour)
{
    os.precision(6);
    os << "\nShape {\n  geometry PointSet {\n    coord Coordinate {\n      point [\n";
    for (const auto& p : points) writePoint(os, p.x, p.y, p.z);
    os << "      ]\n    }\n    color Color {\n      color [\n";
    // VRML pairs colours with points in a PointSet, so the colour is repeated once for each point.
    for (std::size_t i = 0; i < points.size(); ++i)
        os << "         " << colour.x << ' ' << colour.y << ' ' << colour.z << " \n";
    os << "      ]\n    }\n  }\n}\n";
}

// Answers NoInput for a null sequence or empty path, CannotOpen when the path or its folder is
// unusable, and CannotWrite when the writing itself fails. The folder is checked first, so a wrong
// one is reported before any output is made.
int Export3d::exportToVRMLFile(const String& path, Tam::Sequence* sequence, bool closedEdges, double frustumDepth,
                               bool withTargets) const
{
    if (!sequence || path.view().empty()) return NoInput;
    std::filesystem::path target;
    try {
        // Building the path may throw when the text cannot be converted; the caller gets an error
        // code instead of the exception.
        target = std::filesystem::path(std::wstring(path.view()));
    } catch (const std::exception&) {
        KYR_LOG(1, L"cannot open %s for writing", path.c_str());
        return CannotOpen;
    }
    std::error_code ec;
    const std::filesystem::path folder = target.parent_path();
    // An empty parent means a bare file name, which needs no folder check. The error_code form
    // does not throw, and a failed query counts as no folder.
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) {
        KYR_LOG(1, L"cannot open %s for writing", path.c_str());
        return CannotOpen;
    }
    std::string error;
    const bool written = durable::writeFile(
        target,
        [&](std::ostream& os) {
            // The shapes must lie between begin and end, which open and close the Group's list of
            // children.
            vrmlExportBegin(os);
            vrmlExportCameras(os, sequence->frames(), sequence->camera(), closedEdges, frustumDepth);
            vrmlExportLineTargets(os, sequence->lineTargets(), closedEdges);
            if (withTargets) vrmlExportTargets(os, sequence->targets());
            vrmlExportEnd(os);
            return true;
        },
        &error);
    if (!written) {
        KYR_LOG(1, L"%hs", error.c_str());
        return CannotWrite;
    }
    return Exported;
}

} // namespace Kyr::Edges
