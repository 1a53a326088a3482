// Draws the project's 3-D models into the live colour image, so the user
// sees the scans already recorded over the video.
//
// A hidden offscreen view of the host shows the models folder (only the
// layer of object-name key 7, the scans) through an ideal pinhole camera of
// the colour image's size: focal length = image height on both axes,
// principal point (width / 2, height / 2) in integer halves, no distortion.
// For each frame the caller places that camera at the frame's pose and calls
// renderOverlay: the view is rendered, bent into the real colour camera's
// lens geometry, and every pixel whose grey value is above 1 replaces the
// live pixel; black leaves the live image as it was.
//
// Frames: the camera is moved in the models folder's coordinates (metres),
// under its lock (AllocCamera), with Camera::setCamPos and setCamDir.
// Images: 8-bit, three channels, blue-green-red, of the renderer's size.
//
// Threads: used on the live loop's thread. The view is made and closed on
// the user-interface thread (directly when the caller is that thread): by
// initModelsFolder and by the destructor. renderOverlay takes no lock of its own.
#pragma once

#include "src/DataStructures/CreateOffscreenOGL.h"
#include "src/Reconstruction/DistortionMapper.h"

#include "Tam3d/OglViewer.h"
#include "TamLib/Object.h"
#include "VekCamCal/CameraSensor.h"

#include <opencv2/core.hpp>

#include <memory>

class OverlayRendererCV : public Tamv6m2p4i30t0::Object {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    // `cameraModel`: the real colour camera; `size`: the colour image's width and height.
    OverlayRendererCV(std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor> cameraModel, cv::Size size);
    // Closes the offscreen view on the user-interface thread and waits for it.
    ~OverlayRendererCV() override;

    // Creates the offscreen view of the models folder and sets it up. 0 when
    // done; -1 when no view was made (no application interface, or the host
    // made none), logged as "initialization of offscreen renderer failed";
    // -2 when the view was made but its layers could not be set (no layer or
    // visibility manager). Called once per renderer.
    int initModelsFolder();
    // Shows only the scans layer, with cameras and positions hidden; false
    // without a model context, layer manager or visibility manager.
    bool setupVisibility();

    // The offscreen camera; empty before a successful initModelsFolder.
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Camera> camera() const { return m_camera; }

    // Overlays the rendered models on `image` (a header sharing the caller's
    // pixels). 0 after overlaying; -1, with the image unchanged, when it is
    // not an 8-bit three-channel image of the renderer's size or when there
    // is no offscreen view.
    int renderOverlay(cv::Mat image);

    // What renderOverlay has painted over the renderer's life: pictures with
    // at least one model pixel, and model pixels in all.
    struct Painted {
        int pictures = 0;
        long long pixels = 0;
    };
    const Painted& painted() const { return m_painted; }

    int width() const { return m_width; }
    int height() const { return m_height; }
    double focalLength() const { return m_focalLength; }

private:
    std::unique_ptr<DistortionMapper> m_mapper;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::CreateOffscreenOGL> m_creator;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::OglViewer> m_viewer;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Camera> m_camera;
    int m_width;
    int m_height;
    double m_focalLength;
    Painted m_painted;
};
