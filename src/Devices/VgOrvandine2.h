// The threaded form of the scanner device that the capture manager creates:
// a grab thread captures continuously into the latest-frame buffers, a
// writer thread flushes each frame to the open recording, and the consumer
// (the live loop's thread) takes a copy of the newest frame on each grab.
// A live open also starts the button poller.
#pragma once

#include "src/Devices/AutoIRExposureCtrl.h"
#include "src/Devices/VgDeviceThread.h"
#include "src/Devices/VgOrvandine.h"
#include "src/Devices/VgOrvandineButton.h"

#include <opencv2/core.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

class VgOrvandine2 : public VgOrvandine, public AutoIRExposureDevice {
public:
    // Polls of 10 ms that the consumer waits for a new frame while the grab
    // thread is not delivering one (about 2.5 s of a silent device). Polls
    // while it is inside a pass (capturing, reading out, copying) do not
    // count: a frame that takes long on a slow machine is late, not lost.
    // Up to kBusyPolls of those (a minute) before a pass counts as hanging.
    static constexpr int kNewFramePolls = 250;
    static constexpr int kBusyPolls = 6000;
    static constexpr int kCopyAttempts = 10;

    explicit VgOrvandine2(AttrContainerPtr options = nullptr,
                          std::unique_ptr<VgOrvandineReconstruction> reconstructor = nullptr);
    ~VgOrvandine2() override;

    bool isOpened() const override { return m_open.load(); }
    bool open(int id, const Vek_1_1::String& output, AttrContainerPtr params) override;
    bool open(const Vek_1_1::String& input, const Vek_1_1::String& output, AttrContainerPtr params) override;
    void release() override;
    void reset() override;
    double get(int property) override;
    unsigned long frame() const override { return m_consumedFrame; }
    bool grab(bool synchronous) override;
    bool retrieve(cv::Mat& image, int channel) override;
    bool getColorExposureInfo(double* exposure, double* gain) const override;
    bool getIrExposureInfo(double* exposure, double* gain) const override;

    // The grab data of the current (consumed) frame.
    void getGrabData(GrabData& out) const { out = m_current.data; }
    // The laser temperature of the frame the consumer retrieved (the grab
    // thread is already filling the next one).
    float retrievedFrameLaserTemperature() const override { return m_current.data.laserTemperature; }
    // The number of the newest frame the grab thread produced.
    std::uint32_t latestFrameNumber() const;
    // True while the grab thread captures continuously (woken by grab(false),
    // until it is put to sleep or a capture fails).
    bool capturing() const { return m_grabThread.isAwake(); }

    // What the automatic infrared exposure reads of the current frame.
    bool getStatsOfTraingulatedPoints(Tamv6m2p4i30t0::StatisticValSet<double>& bright,
                                      Tamv6m2p4i30t0::StatisticValSet<double>& normal,
                                      Tamv6m2p4i30t0::StatisticValSet<double>& background,
                                      bool firstCamera) const override;
    double currentIrMeanGreyValue() const override { return m_meanGrey; }

    // One pass of the grab thread.
    bool runThreadProc();

private:
    struct FrameBuffers {
        cv::Mat colour, ir0, ir1;
        GrabData data;
    };
    // The consumed frame also holds what a synchronous grab retrieves.
    struct CurrentBuffers : FrameBuffers {
        cv::Mat sparse, depth;
    };

    // Puts the grab thread to sleep and waits until neither thread is inside a pass.
    void quiesceThreads();
    bool waitForNewFrame() const;
    // Copies the latest buffers into the current ones; true when all three images arrived.
    bool takeLatest();
    bool grabSynchronous();
    bool retrieveColour(cv::Mat& image) const;
    bool retrieveSparse(cv::Mat& image);

    mutable std::mutex m_lock; // the latest buffers, their flags and the latest frame number
    std::uint32_t m_latestFrame = 0;
    std::uint32_t m_consumedFrame = 0;
    CurrentBuffers m_current;
    FrameBuffers m_latest;
    bool m_latestOk[3] = {false, false, false};
    double m_meanGrey = 0.0;
    FrameBuffers m_grabScratch; // the grab thread's own images
    double m_previousGrabSeconds = 0.0; // the grab thread's previous frame, for the grab rate
    // What isOpened answers; the grab thread clears it at the end of a recording.
    std::atomic<bool> m_open{false};
    // The grab thread is inside a pass.
    std::atomic<bool> m_inPass{false};
    std::unique_ptr<VgOrvandineButton> m_button;
    VgDeviceThread m_writerThread;
    VgDeviceThread m_grabThread;
};
