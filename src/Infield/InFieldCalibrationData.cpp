/*
 * Copies captured calibration frames and converts them to and from attribute containers, the form
 * in which a capture is stored. InFieldCalibrationDataAll writes its markers and an array of
 * frames, each converted by InFieldCalibrationDataFrame, and reading walks the same structure
 * back. Dot and marker coordinates are float in memory and double in the container, and six-value
 * dot records are split into two lists of 3-D points. Writer and reader must therefore change
 * together, field by field. The file also derives two summaries from the frames: the last frame's
 * temperature and a list of pose qualities.
 */
#include "src/Infield/InFieldCalibrationData.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/VgLogging.h"

#include <opencv2/calib3d.hpp>

#include <algorithm>

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::SVec2d;
using Vek_1_1::Vec3d;

namespace {

// Widening float to double is exact, so a written list read back through toFloat has the same
// values.
std::vector<SVec2d<double>> toDouble(const std::vector<cv::Vec2f>& points)
{
    std::vector<SVec2d<double>> out;
    out.reserve(points.size());
    for (const cv::Vec2f& p : points) out.emplace_back(p[0], p[1]);
    return out;
}

std::vector<cv::Vec2f> toFloat(const std::vector<SVec2d<double>>& points)
{
    std::vector<cv::Vec2f> out;
    out.reserve(points.size());
    for (const SVec2d<double>& p : points) out.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    return out;
}

// The three values of a pose matrix: a 3x3 rotation becomes its rotation
// vector; anything but three values is the zero vector.
Vec3d<double> poseVector(const cv::Mat& m)
{
    // An unset pose ends here as the zero vector and comes back from columnMat as a 3x1 matrix of
    // zeros, so after a round trip it is no longer empty.
    if (m.empty() || m.channels() != 1) return {};
    cv::Mat values;
    // The conversion makes the at<double> reads below valid for a pose of another element type,
    // and it leaves the caller's matrix unchanged.
    m.convertTo(values, CV_64F);
    // A rotation by 90 degrees about z, for example, becomes roughly (0, 0, 1.571): the axis
    // scaled by the angle in radians.
    if (values.total() == 9 && values.rows == 3) {
        cv::Mat v;
        cv::Rodrigues(values, v);
        values = v;
    }
    if (values.total() != 3) return {};
    // A row of three and a column of three both become 3x1 here, so one way of indexing serves
    // both.
    values = values.reshape(1, 3);
    return {values.at<double>(0), values.at<double>(1), values.at<double>(2)};
}

cv::Mat columnMat(const Vec3d<double>& v) { return (cv::Mat_<double>(3, 1) << v.x, v.y, v.z); }

std::vector<InFieldCalibrationDataFrame::DotValues> mergeLogged(const InFieldCalibrationDataFrame::Points3& first,
                                                               const InFieldCalibrationDataFrame::Points3& second,
                                                               const wchar_t* firstName, const wchar_t* secondName)
{
    // A length mismatch is reported but does not stop the read; mergeTo6DArray pairs entries up to
    // the shorter length.
    if (first.size() != second.size())
        KYR_LOG(5, L"Dot values %s (%d) and %s (%d) differ in length; %d read.", firstName,
                static_cast<int>(first.size()), secondName, static_cast<int>(second.size()),
                static_cast<int>(std::min(first.size(), second.size())));
    return InFieldCalibrationDataFrame::mergeTo6DArray(first, second);
}

} // namespace

// Copying a cv::Mat shares its pixels, so the matrices are cloned to keep the copy independent of
// the source. The members are listed by hand: a new field left out here would be lost, without an
// error, in each copy.
InFieldCalibrationDataFrame::InFieldCalibrationDataFrame(const InFieldCalibrationDataFrame& other)
    : rvec(other.rvec.clone()),
      tvec(other.tvec.clone()),
      detectedMarkerCoords(other.detectedMarkerCoords),
      detectedMarkerCoordIDs(other.detectedMarkerCoordIDs),
      dots0(other.dots0),
      dots1(other.dots1),
      dotsProj(other.dotsProj),
      dotsInfos0(other.dotsInfos0),
      dotsInfos1(other.dotsInfos1),
      image(other.image.clone()),
      mappedKey(other.mappedKey),
      frameIndex(other.frameIndex),
      wavelengthCompInfo(other.wavelengthCompInfo),
      translation(other.translation),
      rotation(other.rotation),
      poseRMS(other.poseRMS),
      poseQuality(other.poseQuality),
      temperature(other.temperature)
{
}

InFieldCalibrationDataFrame& InFieldCalibrationDataFrame::operator=(const InFieldCalibrationDataFrame& other)
{
    // The temporary makes the deep copy, and the inner assignment then takes it over. This relies
    // on the class having a move assignment; without one, the line would call itself endlessly.
    if (this != &other) *this = InFieldCalibrationDataFrame(other);
    return *this;
}

std::vector<InFieldCalibrationDataFrame::DotValues> InFieldCalibrationDataFrame::mergeTo6DArray(const Points3& first,
                                                                                              const Points3& second)
{
    // Entries are paired by index and the surplus of the longer list is dropped: lengths 5 and 3
    // give 3 records.
    const std::size_t n = std::min(first.size(), second.size());
    std::vector<DotValues> out(n);
    // The first point fills elements 0 to 2 and the second 3 to 5, so (1, 2, 3) and (4, 5, 6)
    // become (1, 2, 3, 4, 5, 6). split6DArray relies on this layout.
    for (std::size_t i = 0; i < n; ++i)
        out[i] = DotValues(static_cast<float>(first[i].x), static_cast<float>(first[i].y),
                           static_cast<float>(first[i].z), static_cast<float>(second[i].x),
                           static_cast<float>(second[i].y), static_cast<float>(second[i].z));
    return out;
}

std::pair<InFieldCalibrationDataFrame::Points3, InFieldCalibrationDataFrame::Points3>
InFieldCalibrationDataFrame::split6DArray(std::vector<DotValues> values)
{
    std::pair<Points3, Points3> out;
    out.first.reserve(values.size());
    out.second.reserve(values.size());
    for (const DotValues& v : values) {
        out.first.emplace_back(v[0], v[1], v[2]);
        out.second.emplace_back(v[3], v[4], v[5]);
    }
    return out;
}

// Without dots, the dot lists and their infos stay as init left them, while pose, markers and the
// other values are still written. The image is not written in either case, and of the wavelength
// data only the scale is.
SmartPtr<InfieldCalibrationDataFrameCont> InFieldCalibrationDataFrame::getAttrContainer(bool withDots) const
{
    SmartPtr<InfieldCalibrationDataFrameCont> c(new InfieldCalibrationDataFrameCont());
    c->init();
    if (withDots) {
        c->dots0(toDouble(dots0));
        c->dots1(toDouble(dots1));
        c->dotsProj(toDouble(dotsProj));
        // Both halves come from the same records and so have equal length, which is what
        // mergeLogged expects when the frame is read.
        const auto [info0First, info0Second] = split6DArray(dotsInfos0);
        c->dotsInfos0_1(info0First);
        c->dotsInfos0_2(info0Second);
        const auto [info1First, info1Second] = split6DArray(dotsInfos1);
        c->dotsInfos1_0(info1First);
        c->dotsInfos1_2(info1Second);
    }
    c->detectedMarkerCoords(toDouble(detectedMarkerCoords));
    c->rvec(poseVector(rvec));
    c->tvec(poseVector(tvec));
    c->mappedKey(mappedKey);
    c->frameIndex(frameIndex);
    c->wavelengthScale(wavelengthCompInfo.scale);
    c->rotation(rotation);
    c->translation(translation);
    c->poseRMS(poseRMS);
    c->detectedMarkerCoordIDs(detectedMarkerCoordIDs);
    c->poseQuality(poseQuality);
    c->temperature(temperature);
    return c;
}

InFieldCalibrationDataFrame
InFieldCalibrationDataFrame::fromAttrContainer(SmartPtr<const InfieldCalibrationDataFrameCont> container)
{
    InFieldCalibrationDataFrame f;
    // A null container yields a default frame, so callers need no check of their own.
    if (!container) return f;
    const InfieldCalibrationDataFrameCont& c = *container;
    f.dots0 = toFloat(c.dots0());
    f.dots1 = toFloat(c.dots1());
    f.dotsProj = toFloat(c.dotsProj());
    // The halves must be passed in the order in which getAttrContainer wrote them; swapping them
    // would exchange elements 0 to 2 with 3 to 5 in each record.
    f.dotsInfos0 = mergeLogged(c.dotsInfos0_1(), c.dotsInfos0_2(), L"dotsInfos0_1", L"dotsInfos0_2");
    f.dotsInfos1 = mergeLogged(c.dotsInfos1_0(), c.dotsInfos1_2(), L"dotsInfos1_0", L"dotsInfos1_2");
    f.rvec = columnMat(c.rvec());
    f.tvec = columnMat(c.tvec());
    f.detectedMarkerCoords = toFloat(c.detectedMarkerCoords());
    f.detectedMarkerCoordIDs = c.detectedMarkerCoordIDs();
    f.mappedKey = c.mappedKey();
    f.frameIndex = c.frameIndex();
    f.wavelengthCompInfo.scale = c.wavelengthScale();
    f.rotation = c.rotation();
    f.translation = c.translation();
    f.poseRMS = c.poseRMS();
    f.poseQuality = c.poseQuality();
    f.temperature = c.temperature();
    return f;
}

SmartPtr<InFieldCalibrationDataAllCont> InFieldCalibrationDataAll::getAttrContainer(bool withDots) const
{
    SmartPtr<InFieldCalibrationDataAllCont> c(new InFieldCalibrationDataAllCont());
    c->init();
    c->brightOnly(brightOnly);
    std::vector<std::int32_t> ids;
    std::vector<Vec3d<double>> positions;
    // Ids and positions go into two parallel lists filled in the same step, so equal indices
    // belong to the same marker.
    for (const auto& [id, position] : boardMarkers) {
        ids.push_back(id);
        positions.push_back(position);
    }
    c->boardMarkers(positions);
    c->boardMarkerIDs(ids);
    SmartPtr<Tam::ArrayContainer> array(new Tam::ArrayContainer());
    array->init();
    // The map key itself is not stored. Reading files each frame under its own mappedKey, so a
    // frame held under key 5 with mappedKey 7 would come back under 7.
    for (const auto& entry : frames)
        array->addField(entry.second.getAttrContainer(withDots), String(), Tam::FieldFlag::Reference);
    c->setField(InFieldCalibrationDataAllCont::kFramesField, array);
    return c;
}

void InFieldCalibrationDataAll::fromAttrContainer(SmartPtr<const InFieldCalibrationDataAllCont> container)
{
    // A null container leaves the object as it was, frames included.
    if (!container) return;
    brightOnly = container->brightOnly();
    const std::vector<std::int32_t> ids = container->boardMarkerIDs();
    const std::vector<Vec3d<double>> positions = container->boardMarkers();
    if (ids.size() != positions.size())
        KYR_LOG(5, L"Board marker ids (%d) and positions (%d) differ in length; %d read.", static_cast<int>(ids.size()),
                static_cast<int>(positions.size()), static_cast<int>(std::min(ids.size(), positions.size())));
    // Markers are merged by id: a stored id overwrites the present position, and markers with
    // other ids stay. Frames, in contrast, are emptied before reading.
    for (std::size_t i = 0; i < std::min(ids.size(), positions.size()); ++i) boardMarkers[ids[i]] = positions[i];
    frames.clear();
    const Tam::AttrContainer* array = container->getField(
        InFieldCalibrationDataAllCont::getFieldName(InFieldCalibrationDataAllCont::kFramesField));
    // Without a frames array the capture ends up with no frames, as they were cleared just above.
    if (!array) return;
    for (const Tam::AttrContainer::Field& field : array->fields()) {
        const SmartPtr<const InfieldCalibrationDataFrameCont> frame(
            dynamic_cast<const InfieldCalibrationDataFrameCont*>(field.container.get()));
        // The cast gives null for an entry of another type as well as for an empty one; such an
        // entry is logged and skipped, and the rest are still read.
        if (!frame) {
            KYR_LOG(1000, L"Could not cast to infield calibration frame data.");
            continue;
        }
        // When two entries carry the same mappedKey, the later one replaces the earlier.
        frames[frame->mappedKey()] = InFieldCalibrationDataFrame::fromAttrContainer(frame);
    }
}

double InFieldCalibrationDataAll::temperatureOfLastFrame() const
{
    // The map is sorted, so its last entry has the highest key; negative keys are raised to 0.
    // Keys 0 and 4 select frame 4, while keys -3 and -1 look for 0, find nothing and give a
    // default frame's temperature, as an empty map does.
    const int key = frames.empty() ? 0 : std::max(0, frames.rbegin()->first);
    const auto it = frames.find(key);
    return it == frames.end() ? InFieldCalibrationDataFrame().temperature : it->second.temperature;
}

void addPoseQualities(Tam::AttrContainer* results, const InFieldCalibrationDataAll& capture)
{
    if (!results) return;
    std::vector<SVec2d<double>> qualities;
    qualities.reserve(capture.frames.size());
    // Each frame gives one pair, in key order: the length of its translation and its pose quality.
    // A tvec of (0, 300, 400) gives 500 as the first value, and a frame without a translation is
    // kept with 0.
    for (const auto& [key, frame] : capture.frames)
        qualities.emplace_back(frame.tvec.empty() ? 0.0 : cv::norm(frame.tvec), frame.poseQuality);
    setAttrValue<std::vector<SVec2d<double>>>(*results, String(L"PoseQualities"), qualities);
}
