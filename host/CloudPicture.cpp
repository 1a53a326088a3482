/*
 * Turns a rendered 3-D view into a PNG file, and can set up such a view for a bare point cloud.
 * writeCloudPicture wraps the points in a scan object, places it in a temporary scene with an
 * offscreen viewer, and chooses the camera position. It then hands the viewer to writeViewPicture,
 * the same path a view already on screen can take. The offscreen view is closed after the attempt,
 * whether or not a file was written.
 */
#include "CloudPicture.h"

#include "DurableFile/DurableFile.h"
#include "Tam3d/Camera.h"
#include "Tam3d/CanvasViewer.h"
#include "Tam3d/Image.h"
#include "Tam3d/OglViewer.h"
#include "TamLib/ScanDataXYZ.h"
#include "TamLib/TreeObjects.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <Eigen/Geometry>

#include <algorithm>

namespace KyrHost {

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

SmartPtr<Tam::PtSetObject> scanOf(const std::vector<Eigen::Vector3d>& points, const std::vector<cv::Vec3b>& rgb)
{
    SmartPtr<Tam::ScanDataXYZ> set(
        new Tam::ScanDataXYZ(Vek_1_1::String(L"Cloud"), Tam::ScanData::HIGH_PRECISION_STORAGE_DIST_FACT));
    const int count = static_cast<int>(points.size());
    set->setSize(1, count);
    // The access interface has to be attached before it is fetched, since the points are written
    // through it.
    set->setScanDataInterf(SmartPtr<Tam::ScanDataInterf>(new Tam::ScanDataBlockInterf(*set)));
    const SmartPtr<Tam::ScanDataInterf> data = set->getScanDataInterf();
    // Colours count only when there is exactly one per point; otherwise all points become grey
    // (200), and rgb is never indexed out of range.
    const bool coloured = rgb.size() == points.size();
    for (int i = 0; i < count; ++i) {
        Tam::ScanPoint s;
        s.x = static_cast<float>(points[i].x());
        s.y = static_cast<float>(points[i].y());
        s.z = static_cast<float>(points[i].z());
        const cv::Vec3b c = coloured ? rgb[i] : cv::Vec3b(200, 200, 200);
        // The colour is taken as red, green, blue, not in OpenCV's usual blue-first order.
        s.r = c[0];
        s.g = c[1];
        s.b = c[2];
        s.flags = Tam::ScanPoint::kColorValid;
        data->writePoint(i, 0, s);
    }
    SmartPtr<Tam::PtSetObject> object(new Tam::PtSetObject());
    object->init();
    object->setPointSet(set);
    return object;
}

// Builds a right-handed frame with z along the view and y pointing down in the image. For an eye
// at the origin and a target at (0,0,5), z is (0,0,1), x is (1,0,0) and y is (0,1,0), so the up
// vector passed on is (0,-1,0).
void aim(Tam::Camera& camera, const Eigen::Vector3d& eye, const Eigen::Vector3d& target)
{
    const Eigen::Vector3d z = (target - eye).normalized();
    Eigen::Vector3d x = Eigen::Vector3d::UnitY().cross(z);
    // When the view runs along the Y axis the cross product vanishes and has no direction to
    // normalise, so the X axis stands in.
    if (x.norm() < 1e-6) x = Eigen::Vector3d::UnitX();
    const Eigen::Vector3d y = z.cross(x.normalized());
    const Tam::AllocCamera lock(&camera);
    camera.setCamPos({static_cast<float>(eye.x()), static_cast<float>(eye.y()), static_cast<float>(eye.z())});
    camera.setCamDir({static_cast<float>(z.x()), static_cast<float>(z.y()), static_cast<float>(z.z())},
                     {static_cast<float>(-y.x()), static_cast<float>(-y.y()), static_cast<float>(-y.z())});
}

} // namespace

bool writeViewPicture(Tam::OglViewer& viewer, const std::filesystem::path& png)
{
    const SmartPtr<Tam::Image> image = viewer.renderToImage();
    if (!image) return false;
    // The view's buffers hold the bottom row first.
    cv::Mat rgba(image->height(), image->width(), CV_8UC4, image->rgba().data());
    cv::Mat bgr;
    // The source matrix only wraps the image's own pixels; the conversion writes into separate
    // memory, and imencode expects the blue-first order it produces.
    cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
    cv::flip(bgr, bgr, 0);
    std::vector<std::uint8_t> bytes;
    try {
        // The PNG is encoded in memory first, so a failed encoding never touches the file.
        return cv::imencode(".png", bgr, bytes) &&
               durable::writeText(png, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const cv::Exception&) {
        return false;
    }
}

bool writeCloudPicture(const std::vector<Eigen::Vector3d>& points, const std::vector<cv::Vec3b>& rgb,
                       const Eigen::Vector3d& eye, const std::filesystem::path& png, int width, int height)
{
    if (points.empty()) return false;
    Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
    for (const Eigen::Vector3d& p : points) centroid += p;
    centroid /= static_cast<double>(points.size());
    // Back off along the view line until most of the cloud fits the view (half angle atan 0.5).
    std::vector<double> radii;
    for (const Eigen::Vector3d& p : points) radii.push_back((p - centroid).norm());
    // The distance at the nine-tenths position sets the size, so a few stray points do not push
    // the camera far away. With 100 points index 90 is used; with a single point it is index 0.
    std::nth_element(radii.begin(), radii.begin() + radii.size() * 9 / 10, radii.end());
    const double radius = radii[radii.size() * 9 / 10];
    Eigen::Vector3d from = eye;
    // An eye closer than 2.2 radii is moved out along its own line, a farther one is kept. At that
    // distance a point one radius to the side appears at 1/2.2 = 0.45 of its depth, inside the
    // horizontal limit of 0.5.
    if ((eye - centroid).norm() < 2.2 * radius)
        from = centroid + (eye - centroid).normalized() * 2.2 * radius;
    SmartPtr<Tam::Object> scene(new Tam::Container());
    scene->init();
    scene->addChild(scanOf(points, rgb));
    const SmartPtr<Tam::CanvasViewer> view = Tam::CanvasViewer::createOffscreen(width, height, scene);
    if (!view) return false;
    const SmartPtr<Tam::OglViewer> viewer = view->getOglViewer();
    const SmartPtr<Tam::Camera> camera = viewer ? viewer->getCamera() : SmartPtr<Tam::Camera>();
    bool written = false;
    if (camera) {
        // A focal length equal to the width makes the half width over focal length 0.5, which the
        // distance chosen above relies on.
        camera->setFovFromFocalLength(static_cast<float>(width), static_cast<float>(width));
        camera->setClippingDistances(0.05f, 20.0f);
        aim(*camera, from, centroid);
        viewer->getRenderer3D()->setPointSize(2);
        written = writeViewPicture(*viewer, png);
    }
    // Reached with or without a camera, so a created view is closed on each of these paths.
    view->prepareClose();
    view->destroyWindowFrame();
    return written;
}

} // namespace KyrHost
