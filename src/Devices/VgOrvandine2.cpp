#include "src/Devices/VgOrvandine2.h"

#include "src/Base/KyrCmdDispatcher.h"
#include "src/Base/PluginError.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/ColourImage.h"

#include <opencv2/imgproc.hpp>

#include <chrono>
#include <thread>

using Vek_1_1::String;

namespace {

void copyInto(const cv::Mat& from, cv::Mat& to)
{
    if (from.empty())
        to.release();
    else
        from.copyTo(to);
}

} // namespace

VgOrvandine2::VgOrvandine2(AttrContainerPtr options, std::unique_ptr<VgOrvandineReconstruction> reconstructor)
    : VgOrvandine(std::move(options), std::move(reconstructor)),
      m_writerThread("VgOrvandineSave",
                     [this] {
                         // A failed flush ends the recording through its failure flag.
                         (void)save();
                         return false;
                     }),
      m_grabThread("VgOrvandine2", [this] { return runThreadProc(); })
{
    m_writerThread.initThread(false);
    m_grabThread.initThread(false);
}

VgOrvandine2::~VgOrvandine2()
{
    if (m_button)
        m_button->stop();
    if (VgOrvandine::isOpened()) {
        quiesceThreads();
        VgOrvandine::release();
    }
    m_writerThread.terminateThread();
    m_grabThread.terminateThread();
}

void VgOrvandine2::quiesceThreads()
{
    m_grabThread.setToSleep(true);
    m_grabThread.waitForFinish();
    m_writerThread.waitForFinish();
}

bool VgOrvandine2::open(int id, const String& output, AttrContainerPtr params)
{
    const bool ok = VgOrvandine::open(id, output, std::move(params));
    if (ok && !m_button && isLiveStream())
        m_button = std::make_unique<VgOrvandineButton>(&buttonCameraHandle, &options());
    m_open.store(VgOrvandine::isOpened());
    return ok;
}

bool VgOrvandine2::open(const String& input, const String& output, AttrContainerPtr params)
{
    const bool ok = VgOrvandine::open(input, output, std::move(params));
    m_open.store(VgOrvandine::isOpened());
    return ok;
}

void VgOrvandine2::release()
{
    if (m_button) {
        m_button->stop();
        m_button.reset();
    }
    if (const auto dispatcher = PluginServices::dispatcher())
        dispatcher->clear(static_cast<VgCaptureDevice*>(this));
    quiesceThreads();
    VgOrvandine::release();
    m_open.store(false);
}

void VgOrvandine2::reset()
{
    quiesceThreads();
    {
        std::lock_guard lock(m_lock);
        m_latestFrame = 0;
    }
    m_consumedFrame = 0;
    VgOrvandine::reset();
}

std::uint32_t VgOrvandine2::latestFrameNumber() const
{
    std::lock_guard lock(m_lock);
    return m_latestFrame;
}

double VgOrvandine2::get(int property)
{
    switch (property) {
    case 0: return m_current.data.timestamp * 1000.0;
    case 0x100001: return m_current.data.motion.gravity[0];
    case 0x100002: return m_current.data.motion.gravity[1];
    case 0x100003: return m_current.data.motion.gravity[2];
    default: return VgOrvandine::get(property);
    }
}

bool VgOrvandine2::getColorExposureInfo(double* exposure, double* gain) const
{
    KYR_LOG(1000, L" getColorExposureInfo by VgOrvandine2 %f %d", m_current.data.colorExposureTime,
            m_current.data.colorGainMaster);
    if (exposure)
        *exposure = m_current.data.colorExposureTime;
    if (gain)
        *gain = m_current.data.colorGainMaster;
    return true;
}

bool VgOrvandine2::getIrExposureInfo(double* exposure, double* gain) const
{
    KYR_LOG(1000, L" getIrExposureInfo by VgOrvandine2 %f %d", m_current.data.irExposureTime[0],
            m_current.data.irGain);
    if (exposure)
        *exposure = m_current.data.irExposureTime[0];
    if (gain)
        *gain = m_current.data.irGain;
    return true;
}

bool VgOrvandine2::getStatsOfTraingulatedPoints(Tamv6m2p4i30t0::StatisticValSet<double>& bright,
                                                Tamv6m2p4i30t0::StatisticValSet<double>& normal,
                                                Tamv6m2p4i30t0::StatisticValSet<double>& background,
                                                bool firstCamera) const
{
    return VgOrvandine::getStatsOfTraingulatedPoints(bright, normal, background, firstCamera);
}

// ---- grab thread ------------------------------------------------------------

bool VgOrvandine2::runThreadProc()
{
    if (m_grabThread.sleepRequested())
        return false;
    m_inPass.store(true);
    struct PassEnd {
        std::atomic<bool>& flag;
        ~PassEnd() { flag.store(false); }
    } passEnd{m_inPass};
    if (!grabOnly()) {
        m_open.store(VgOrvandine::isOpened()); // false at the end of a recording
        return false;
    }
    // The previous frame is flushed before the recording receives a new one.
    m_writerThread.waitForFinish();
    initFrame();
    FrameBuffers& scratch = m_grabScratch;
    const bool ok[3] = {VgOrvandine::retrieve(scratch.colour, Color), VgOrvandine::retrieve(scratch.ir0, IrRight),
                        VgOrvandine::retrieve(scratch.ir1, IrLeft)};
    VgOrvandine::getGrabData(scratch.data);
    if (const double dt = scratch.data.timestamp - m_previousGrabSeconds; m_previousGrabSeconds > 0.0 && dt > 0.0)
        grabState.rate.store(1.0 / dt);
    m_previousGrabSeconds = scratch.data.timestamp;
    const auto n = static_cast<std::uint32_t>(VgCaptureDevice::frame());
    {
        std::lock_guard lock(m_lock);
        copyInto(scratch.colour, m_latest.colour);
        copyInto(scratch.ir0, m_latest.ir0);
        copyInto(scratch.ir1, m_latest.ir1);
        m_latest.data = scratch.data;
        for (int i = 0; i < 3; ++i)
            m_latestOk[i] = ok[i];
        m_latestFrame = n;
    }
    m_writerThread.activate();
    return true;
}

// ---- consumer ---------------------------------------------------------------

bool VgOrvandine2::waitForNewFrame() const
{
    for (int idle = 0, busy = 0; idle < kNewFramePolls && busy < kBusyPolls;) {
        {
            std::lock_guard lock(m_lock);
            if (m_consumedFrame < m_latestFrame && !m_latest.colour.empty())
                return true;
        }
        const bool delivering = m_inPass.load();
        if (grabWaits.poll)
            grabWaits.poll(10);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ++(delivering ? busy : idle);
    }
    return false;
}

bool VgOrvandine2::takeLatest()
{
    bool ok = false;
    {
        std::lock_guard lock(m_lock);
        copyInto(m_latest.colour, m_current.colour);
        copyInto(m_latest.ir0, m_current.ir0);
        copyInto(m_latest.ir1, m_current.ir1);
        m_current.sparse.release();
        m_current.depth.release();
        m_current.data = m_latest.data;
        ok = m_latestOk[0] && m_latestOk[1] && m_latestOk[2];
        m_consumedFrame = m_latestFrame;
    }
    m_meanGrey = m_current.ir0.empty() ? 0.0 : cv::mean(m_current.ir0)[0];
    return ok;
}

bool VgOrvandine2::grab(bool synchronous)
{
    if (!isOpened())
        return false;
    if (recordingWriteFailed.load()) {
        grabState.code = errorCode(PluginError::NotWritable);
        return false;
    }
    if (synchronous)
        return grabSynchronous();
    m_grabThread.activate();
    for (int copy = 0; copy < kCopyAttempts; ++copy) {
        if (!waitForNewFrame())
            return false;
        if (takeLatest())
            return true;
    }
    return false;
}

bool VgOrvandine2::grabSynchronous()
{
    // The grab thread's pass and the writer's flush end before this thread uses the device.
    quiesceThreads();
    bool ok = false;
    for (int attempt = 1; attempt <= kCopyAttempts && !ok; ++attempt) {
        if (!VgOrvandine::grab(true)) {
            m_open.store(VgOrvandine::isOpened());
            return false;
        }
        const bool colour = VgOrvandine::retrieve(m_current.colour, Color);
        bool dots = VgOrvandine::retrieve(m_current.ir0, IrRight);
        dots = VgOrvandine::retrieve(m_current.ir1, IrLeft) && dots;
        dots = dots || VgOrvandine::retrieve(m_current.sparse, Sparse3D);
        VgOrvandine::retrieve(m_current.depth, Depth);
        VgOrvandine::getGrabData(m_current.data);
        ok = colour && dots;
        if (!ok) {
            KYR_LOG(1000, L"Retrieve failed %d. RGB %s Depth %s", attempt, colour ? L"OK" : L"NOK",
                    dots ? L"OK" : L"NOK");
            sleepMs(attempt + 1);
        }
        // A failed flush ends the recording through its failure flag.
        (void)save();
    }
    m_consumedFrame = static_cast<std::uint32_t>(VgCaptureDevice::frame());
    return ok;
}

bool VgOrvandine2::retrieveColour(cv::Mat& image) const
{
    const cv::Mat& colour = m_current.colour;
    if (colour.empty())
        return false;
    if (colour.channels() == 1) {
        RenderTools::demosaicColour(colour, image);
        return true;
    }
    if (colour.channels() == 3) {
        colour.copyTo(image);
        return true;
    }
    return false;
}

bool VgOrvandine2::retrieveSparse(cv::Mat& image)
{
    if (m_current.sparse.empty()) {
        if (!autoIrCtrl)
            return retrieveSparse3D(m_current.ir0, m_current.ir1, m_current.colour, image, nullptr, nullptr, nullptr);
        const bool ok =
            retrieveSparse3D(m_current.ir0, m_current.ir1, m_current.colour, image, &dotInfo0, &dotInfo1, nullptr);
        std::lock_guard lock(autoIrMutex);
        autoIrCtrl->addData(this, speed());
        frameExposureTime = autoIrCtrl->currentExposureTime();
        return ok;
    }
    image.release();
    const cv::Mat& stored = m_current.sparse;
    for (int r = 0; r < stored.rows && stored.at<float>(r, 4) != 0.0f; ++r)
        image.push_back(stored.row(r));
    return true;
}

bool VgOrvandine2::retrieve(cv::Mat& image, int channel)
{
    if (!isOpened())
        return false;
    switch (channel) {
    case Color: return retrieveColour(image);
    case ColorRaw:
        if (m_current.colour.empty() || m_current.colour.channels() != 1)
            return false;
        m_current.colour.copyTo(image);
        return true;
    case Sparse3D: return retrieveSparse(image);
    case Depth:
        if (m_current.depth.empty())
            return false;
        m_current.depth.copyTo(image);
        return true;
    case IrRight: copyInto(m_current.ir0, image); return true;
    case IrLeft: copyInto(m_current.ir1, image); return true;
    default: return false;
    }
}
