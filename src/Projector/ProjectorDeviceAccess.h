// What the projector calibration loops reach of the scanner device beyond
// its public interface: its calibration record, settings container,
// requests, recording, exposure controller and reconstructor. One place, so
// that the loops touch nothing else of the device.
//
// Threads: the calibration thread only (the requests are written by other
// threads and read here once per pass).
#pragma once

#include "src/Devices/VgOrvandine.h"
#include "src/Reconstruction/Reconstructor_laserdots_3D.h"
#include "src/Reconstruction/VgOrvandineLaserdotReconstruction.h"

struct ProjectorDeviceAccess {
    static VgCaptureCalibration& calibration(VgOrvandine& d) { return d.deviceCalibration; }
    // The device's settings container (the loops' options).
    static VgCaptureDevice::AttrContainerPtr settings(const VgOrvandine& d) { return d.deviceParameters; }
    // The snapshot request; cleared when taken.
    static bool takeSnapshotRequest(VgOrvandine& d) { return d.snapshotRequested.exchange(false); }
    static bool useFrameRequested(const VgOrvandine& d) { return d.useFrameFlag; }
    static bool skipFrameRequested(const VgOrvandine& d) { return d.tryNextFrameFlag; }
    static void setOutputPath(VgOrvandine& d, const Vek_1_1::String& path) { d.VgCaptureDevice::init(d.getInput(), path); }
    static bool recordingOpen(const VgOrvandine& d) { return d.writer.isWriteOpen(); }
    static void closeRecording(VgOrvandine& d)
    {
        if (d.writer.isWriteOpen())
            d.writer.close(true);
    }
    static void markSnapshot(VgOrvandine& d)
    {
        if (d.writer.isWriteOpen())
            d.writer.addChannelFlag(VgCaptureDevice::Color, KyrQvr::kSnapshot);
    }
    static bool hasAutoIrControl(const VgOrvandine& d) { return static_cast<bool>(d.autoIrCtrl); }
    static void resumeAutoIr(VgOrvandine& d)
    {
        if (d.autoIrCtrl)
            d.autoIrCtrl->setSuspended(false);
    }
    // The laser-dot reconstructor behind the device's interface, with the
    // options read at their point of use taken from the device's options
    // now, as the device's own triangulation takes them; null for another one.
    static Reconstructor_laserdots_3D* reconstructor(VgOrvandine& d)
    {
        auto* r = dynamic_cast<VgOrvandineLaserdotReconstruction*>(d.reconstructor.get());
        if (!r)
            return nullptr;
        r->laserdots();
        return &r->reconstructor();
    }
    static void collage(cv::Mat& out, const cv::Mat& a, const cv::Mat& b, const cv::Mat& c, const cv::Mat* d)
    {
        VgOrvandine::createCollageImage3And1(out, a, b, c, d);
    }
};
