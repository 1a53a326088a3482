/*
 * Keeps a camera's values as declared attributes and answers geometry questions from them. The
 * getters and setters go through DeclaredAttr by token, and init creates the attributes those
 * tokens address. For most projections, params gathers the current attributes into a CameraParams,
 * CameraGeometry does the arithmetic, and small converters translate between the point types. The
 * undistortion maps and the valid region come from a cache that is handed the current parameters
 * at each request.
 */
#include "src/DataStructures/KyrCamera.h"

#include "src/Base/SharedHelpers.h"
#include "src/DataStructures/DeclaredAttr.h"

#include "TamLib/HostValues.h"
#include "src/Base/VgLogging.h"

#include <cmath>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::Mat4d;
using Vek_1_1::String;
using Vek_1_1::SVec2d;
using Vek_1_1::Vec3d;

namespace {

// Each token links a getter and setter to a row of attrTable. The values run from 1 to 9, so a
// further attribute also needs a table row, a later end row and a higher getLastAttrToken.
enum Token : std::uint32_t { Id = 1, Width, Height, PixelWidth, PixelHeight, Intrinsic, Distortion, Source, Sensor };

cv::Point3d cvPoint(const Vec3d<double>& p)
{
    return {p.x, p.y, p.z};
}

SVec2d<double> vec(const cv::Point2d& p)
{
    return {p.x, p.y};
}

} // namespace

Vek_1_1::TamClass* KyrCamera::Class()
{
    static Vek_1_1::ClassCreator<KyrCamera> record(String(L"KyrCamera"), AttrContainer::Class());
    return &record;
}

const Vek_1_1::TamClass* KyrCamera::getClassType() const
{
    return Class();
}

const AttrTable& KyrCamera::attrTable()
{
    // Built once, on the first call, and shared by every camera. The row flagged TableEnd takes
    // token 10, one past Sensor.
    static const AttrTable table({
        {Id, String(L"id"), AttrType::Uuid, AttrDefFlag::Hidden},
        {Width, String(L"width"), AttrType::UInt32, AttrDefFlag::Hidden},
        {Height, String(L"height"), AttrType::UInt32, AttrDefFlag::Hidden},
        {PixelWidth, String(L"pixelwidth"), AttrType::Double, AttrDefFlag::Hidden},
        {PixelHeight, String(L"pixelheight"), AttrType::Double, AttrDefFlag::Hidden},
        {Intrinsic, String(L"intrinsic"), AttrType::Mat4d, AttrDefFlag::Hidden},
        {Distortion, String(L"distortion"), AttrType::DoubleList, AttrDefFlag::Hidden},
        {Source, String(L"source"), AttrType::String, AttrDefFlag::Hidden},
        {Sensor, String(L"sensor"), AttrType::String, AttrDefFlag::Hidden},
        {10, String(), AttrType::RunTime, AttrDefFlag::TableEnd},
    });
    return table;
}

void KyrCamera::init(int createType, const AttrContainer* src)
{
    AttrContainer::init(createType, src);
    createAttributes(attrTable(), createType, src);
    // Defaults are written without a source, and also when NoSource comes with one. In the
    // remaining case nothing is set here, so the outcome of createAttributes stands and no new id
    // is generated.
    if (!src || createType == CreateType::NoSource) {
        setName(String(L"KyrCamera"), NameFlag::Plain);
        id(Uuid::generate());
        width(640);
        height(480);
        pixelwidth(2.4e-05);
        pixelheight(2.4e-05);
        intrinsic(identityMatrix4d());
        // Five zeros, because the setter refuses a list of another length.
        distortion(std::vector<double>(5, 0.0));
        source(String(L""));
        sensor(String(L""));
    }
    // init can run again on a camera that has already built maps, so results kept for the earlier
    // values are dropped.
    m_undistortion.invalidate();
}

Uuid KyrCamera::id() const { return DeclaredAttr::get<Uuid>(*this, Id); }
void KyrCamera::id(const Uuid& v) { DeclaredAttr::set(*this, Id, v); }
std::uint32_t KyrCamera::width() const { return DeclaredAttr::get<std::uint32_t>(*this, Width); }
void KyrCamera::width(std::uint32_t v) { DeclaredAttr::set(*this, Width, v); }
std::uint32_t KyrCamera::height() const { return DeclaredAttr::get<std::uint32_t>(*this, Height); }
void KyrCamera::height(std::uint32_t v) { DeclaredAttr::set(*this, Height, v); }
double KyrCamera::pixelwidth() const { return DeclaredAttr::get<double>(*this, PixelWidth); }
void KyrCamera::pixelwidth(double v) { DeclaredAttr::set(*this, PixelWidth, v); }
double KyrCamera::pixelheight() const { return DeclaredAttr::get<double>(*this, PixelHeight); }
void KyrCamera::pixelheight(double v) { DeclaredAttr::set(*this, PixelHeight, v); }
Mat4d<double> KyrCamera::intrinsic() const { return DeclaredAttr::get<Mat4d<double>>(*this, Intrinsic); }
void KyrCamera::intrinsic(const Mat4d<double>& v) { DeclaredAttr::set(*this, Intrinsic, v); }
std::vector<double> KyrCamera::distortion() const { return DeclaredAttr::get<std::vector<double>>(*this, Distortion); }
String KyrCamera::source() const { return DeclaredAttr::get<String>(*this, Source); }
void KyrCamera::source(const String& v) { DeclaredAttr::set(*this, Source, v); }
String KyrCamera::sensor() const { return DeclaredAttr::get<String>(*this, Sensor); }
void KyrCamera::sensor(const String& v) { DeclaredAttr::set(*this, Sensor, v); }

// A refused list leaves the stored coefficients as they were. With five coefficients the result is
// that of DeclaredAttr::set.
bool KyrCamera::distortion(const std::vector<double>& v)
{
    if (v.size() != 5) {
        KYR_LOG(3, L"Camera distortion refused: %d coefficients instead of 5", static_cast<int>(v.size()));
        return false;
    }
    return DeclaredAttr::set(*this, Distortion, v);
}

// Takes a snapshot by value, so later attribute changes do not reach a CameraParams already
// returned. Pixel sizes are not part of it.
CameraParams KyrCamera::params() const
{
    CameraParams c;
    const Mat4d<double> k = intrinsic();
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 4; ++col) {
            // The matrix is flattened row by row: element (1, 2) lands at 4 * 1 + 2 = 6.
            c.intrinsic[static_cast<size_t>(4 * r + col)] = k(r, col);
        }
    }
    const std::vector<double> d = distortion();
    // Bounded by both lengths, since the stored list may be shorter than the array. Entries
    // without a coefficient keep the value CameraParams gave them.
    for (size_t i = 0; i < c.distortion.size() && i < d.size(); ++i) {
        c.distortion[i] = d[i];
    }
    c.width = width();
    c.height = height();
    return c;
}

SVec2d<double> KyrCamera::pixel(const Vec3d<double>& p) const { return vec(CameraGeometry::pixel(params(), cvPoint(p))); }
// Unlike pixel, this reads no attribute: the result depends on the point alone.
SVec2d<double> KyrCamera::to(const Vec3d<double>& p) const { return vec(CameraGeometry::to(cvPoint(p))); }
SVec2d<double> KyrCamera::undistort(const SVec2d<double>& q) const
{
    return vec(CameraGeometry::undistort(params(), {q.x, q.y}));
}
bool KyrCamera::visible(const SVec2d<double>& q) const { return CameraGeometry::visible(params(), cv::Point2d(q.x, q.y)); }
bool KyrCamera::visible(const Vec3d<double>& p) const { return CameraGeometry::visible(params(), cvPoint(p)); }

// The mean of the two focal lengths, each converted from pixels to the unit of the pixel size.
// Absolute values keep a negative diagonal entry from cancelling the other: with 600 and -600 and
// both pixel sizes 2.4e-05, the result is 0.0144 rather than 0.
double KyrCamera::focallength() const
{
    const Mat4d<double> k = intrinsic();
    return (pixelwidth() * std::abs(k(0, 0)) + pixelheight() * std::abs(k(1, 1))) * 0.5;
}

double KyrCamera::focallengthPixel() const { return CameraGeometry::focallengthPixel(params()); }
SVec2d<double> KyrCamera::principalpoint() const { return vec(CameraGeometry::principalpoint(params())); }

void KyrCamera::getIntrinsicsOpenCV(cv::Mat& distCoeffs, cv::Mat& cameraMatrix) const
{
    CameraGeometry::intrinsicsOpenCV(params(), distCoeffs, cameraMatrix);
}

void KyrCamera::getUndistortMaps(cv::Mat& map1, cv::Mat& map2) const
{
    // The setters do not touch the cache, so passing the current parameters is what lets it notice
    // a change.
    const auto r = m_undistortion.get(params());
    // Assigning a cv::Mat copies the header and not the pixels, so clone the maps before writing
    // into them.
    map1 = r.map1;
    map2 = r.map2;
}

cv::Rect KyrCamera::getValidPixelRoi() const
{
    return m_undistortion.get(params()).roi;
}

// Copies all nine attributes, the id included, so both cameras then carry the same id; the name is
// left alone. A null source or the camera itself changes nothing.
void KyrCamera::copy(const KyrCamera* src)
{
    if (!src || src == this) {
        return;
    }
    id(src->id());
    width(src->width());
    height(src->height());
    pixelwidth(src->pixelwidth());
    pixelheight(src->pixelheight());
    intrinsic(src->intrinsic());
    // Written directly rather than through the checking setter, so the source's list is taken
    // whatever its length.
    DeclaredAttr::set(*this, Distortion, src->distortion());
    source(src->source());
    sensor(src->sensor());
}

// Compares what params gathers; id, source, sensor and pixel sizes have no influence. Null is
// unequal, and a camera equals itself whatever the tolerance.
bool KyrCamera::equal(const KyrCamera* other, double tolerance) const
{
    if (!other) {
        return false;
    }
    if (other == this) {
        return true;
    }
    return CameraGeometry::equalIntrinsics(params(), other->params(), tolerance);
}
