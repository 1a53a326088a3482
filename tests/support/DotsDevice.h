// A capture device that hands out, on every call, the same colour image (a
// fixed noisy 1280x1024 image) and the same sparse points (the laser dots
// the detector finds in a rendered infrared image of a wall and a ball, one
// row of 9 floats each: pixel, a made-up point with a depth of its own, 0s),
// frame number 17 and time 4321 ms. For the capture manager's retrieve, with
// the device's sparse computation as its cost.
#pragma once

#include "KyrDevice/VgCaptureDevice.h"
#include "src/Reconstruction/laserdot_detector_2d.h"
#include "sim/world/IrRenderer.h"

#include <opencv2/core.hpp>

#include <vector>

namespace KyrTestSupport {

class DotsDevice : public VgCaptureDevice {
public:
    DotsDevice() : m_colour(1024, 1280, CV_8UC3)
    {
        cv::RNG rng(11);
        rng.fill(m_colour, cv::RNG::UNIFORM, 0, 256);
        const sim::IrRenderer renderer(sim::makeScannerRig(), sim::makeDotPattern());
        sim::Scene scene;
        scene.addPlane({0, 0, 1.0}, {0, 0, -1}, 0.8);
        scene.addSphere({0.05, 0.0, 0.7}, 0.1, 0.9);
        m_ir = renderer.render(20, scene, {}, {}).image;
    }
    DeviceDescription deviceState() override { return {300, 1}; }
    DeviceType deviceType() const override { return 300; }
    bool isOpened() const override { return true; }
    void release() override {}
    bool open(int, const Vek_1_1::String&, AttrContainerPtr) override { return true; }
    bool open(const Vek_1_1::String&, const Vek_1_1::String&, AttrContainerPtr) override { return false; }
    bool grab(bool) override { return true; }
    bool retrieve(cv::Mat& image, int channel) override
    {
        if (channel == Color) {
            m_colour.copyTo(image);
            return true;
        }
        if (channel != Sparse3D)
            return false;
        std::vector<cv::Point2f> dots;
        laserdot_detector_2d(m_ir).find_dots(dots, nullptr);
        image.create(static_cast<int>(dots.size()), 9, CV_32F);
        image.setTo(0.0f);
        for (int i = 0; i < image.rows; ++i) {
            float* row = image.ptr<float>(i);
            row[0] = dots[i].x, row[1] = dots[i].y;
            row[2] = dots[i].x * 1e-3f, row[3] = dots[i].y * 1e-3f, row[4] = 1.0f + dots[i].x * 1e-4f;
        }
        return true;
    }
    double get(int property) override { return property == 0 ? 4321.0 : 0.0; }
    unsigned long frame() const override { return 17; }
    bool hasChannel(int channel) const override { return channel == Color || channel == Sparse3D; }
    int imgWidth(int) override { return m_colour.cols; }
    int imgHeight(int) override { return m_colour.rows; }

private:
    cv::Mat m_colour, m_ir;
};

} // namespace KyrTestSupport
