/*
 * Projects the board outline and two axis lines through a pinhole camera and blends the drawing
 * into an image. project appends the axis points behind the outline, and render relies on that
 * order to separate the two.
 */
#include "src/LiveLoop/BoardView3d.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>

BoardView3d::BoardView3d() : m_camera(new Tamv6m2p4i30t0::Camera()) {}

int BoardView3d::load(const std::vector<cv::Point3f>& outline)
{
    // A rejected outline also drops the one loaded before, so nothing stale is drawn.
    if (outline.size() < 3) {
        m_outline.clear();
        return -1;
    }
    m_outline = outline;
    return 0;
}

std::vector<cv::Point2f> BoardView3d::project(cv::Size size) const
{
    if (m_outline.empty() || size.width <= 0 || size.height <= 0)
        return {};
    float minX = m_outline.front().x, maxX = minX;
    for (const cv::Point3f& p : m_outline) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
    }
    const float axis = (maxX - minX) / 3.0f;
    std::vector<cv::Point3f> model = m_outline;
    model.insert(model.end(), {{0, 0, 0}, {axis, 0, 0}, {0, axis, 0}});

    const Tamv6m2p4i30t0::Camera::State cam = m_camera->state();
    using V3 = Vek_1_1::Vec3d<double>;
    const V3 z = cam.direction;
    const V3 y = cam.up * -1.0;
    // With y down and z forward this order gives x to the right; swapping the operands would
    // mirror the picture.
    const V3 x = y.cross(z);
    // The focal length belongs to an image focalWidth wide: 1000 at width 2000 becomes 500 at
    // width 1000.
    const double f = cam.focal * size.width / cam.focalWidth;
    const double cx = size.width / 2, cy = size.height / 2;
    std::vector<cv::Point2f> out;
    for (const cv::Point3f& p : model) {
        const V3 d = V3(p.x, p.y, p.z) - cam.position;
        const double depth = d.dot(z);
        // One point too near, or a NaN depth, discards the whole model rather than a part of it.
        if (!(depth > cam.nearDistance))
            return {};
        out.emplace_back(static_cast<float>(f * d.dot(x) / depth + cx), static_cast<float>(f * d.dot(y) / depth + cy));
    }
    return out;
}

void BoardView3d::render(cv::Mat& image) const
{
    if (image.empty())
        return;
    const std::vector<cv::Point2f> p = project(image.size());
    if (p.empty())
        return;
    const std::size_t n = p.size() - 3;
    cv::Mat layer = image.clone();
    std::vector<cv::Point> wire;
    for (std::size_t i = 0; i < n; ++i)
        wire.emplace_back(cvRound(p[i].x), cvRound(p[i].y));
    cv::polylines(layer, wire, true, cv::Scalar(0, 200, 255), 4, cv::LINE_AA);
    cv::line(layer, p[n], p[n + 1], cv::Scalar(0, 0, 255), 4, cv::LINE_AA);
    cv::line(layer, p[n], p[n + 2], cv::Scalar(0, 255, 0), 4, cv::LINE_AA);
    // The layer began as a copy, so pixels without drawing blend with themselves and keep their
    // value.
    cv::addWeighted(image, 0.5, layer, 0.5, 0.0, image);
}
