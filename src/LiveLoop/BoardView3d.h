// The 3-D view of the in-field guidance: the calibration board's model seen
// through the view's camera (Tam3d Camera.h: pinhole with square pixels,
// x right, y down, z along its direction, principal point at the image's
// integer half) and blended into the live colour image.
//
// Model: the board's outline (its corners in board coordinates, metres) drawn
// as a closed wire and the board's x and y axes from its origin, each a third
// of the outline's width long (x red, y green). The camera is moved in board
// coordinates; placed at the colour camera's pose relative to the board, with
// its focal length, the model lies over the board the camera sees.
//
// Images: 8-bit BGR. Threads: one thread at a time; the camera's own members
// may be called from any thread.
#pragma once

#include "Tam3d/Camera.h"
#include "VekBase/SmartPtr.h"

#include <opencv2/core.hpp>

#include <vector>

class BoardView3d {
public:
    BoardView3d();

    // The board's model; -1 (no model) with fewer than three corners, else 0.
    int load(const std::vector<cv::Point3f>& outline);
    bool loaded() const { return !m_outline.empty(); }
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Camera> camera() const { return m_camera; }

    // Pixel positions in an image of `size` of the model's corners followed by
    // the origin and the ends of the x and y axes; empty without a model or
    // when a point is not beyond the camera's near distance.
    std::vector<cv::Point2f> project(cv::Size size) const;
    // Draws the model into a copy of `image` and blends it in half; nothing
    // when project gives nothing.
    void render(cv::Mat& image) const;

private:
    std::vector<cv::Point3f> m_outline;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Camera> m_camera;
};
