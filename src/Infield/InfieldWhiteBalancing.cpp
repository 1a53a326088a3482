/*
 * Collects, per colour channel, the gains that would neutralise the board's white area. The
 * constructor obtains the board from the service, frame measures it and feeds three accumulators,
 * and the statistics are read back from those. currentColourGains yields gains in the form that
 * frame takes as its second argument.
 */
#include "src/Infield/InfieldWhiteBalancing.h"

#include "src/Base/VgLogging.h"
#include "src/Devices/VgOrvandine.h"

#include "uEye/UeyeSdk.h"

namespace KyrInfield {

InfieldWhiteBalancing::InfieldWhiteBalancing(const InfieldWhiteBalance* service,
                                             std::shared_ptr<const Tamv6m2p4i30t0::CameraSensor> colourSensor,
                                             const Vek_1_1::String& boardFile, VgOrvandine* device)
    : m_service(service)
{
    // Without a service the board stays null, and frame then returns before it would dereference
    // m_service.
    if (m_service)
        m_board = m_service->board(std::move(colourSensor), boardFile, device);
}

bool InfieldWhiteBalancing::frame(const cv::Mat& colour, const std::array<int, 3>& current)
{
    if (!m_board || colour.empty())
        return false;
    // The measurement may draw into its image, and a plain cv::Mat copy would share the caller's
    // pixels.
    cv::Mat copy = colour.clone();
    std::array<double, 3> measured{};
    if (!m_board->measure(copy, measured))
        return false;
    const std::array<int, 3> gains = m_service->gains(measured, current);
    // The channels are always added together, so their counts stay equal and logStatistics can
    // test red alone.
    for (std::size_t c = 0; c < 3; ++c)
        m_gains[c].add(gains[c]);
    return true;
}

Tamv6m2p4i30t0::StatisticValSet<double> InfieldWhiteBalancing::statistics(int channel) const
{
    return m_gains.at(static_cast<std::size_t>(channel)).set();
}

void InfieldWhiteBalancing::logStatistics() const
{
    if (m_gains[0].count() == 0)
        return;
    const auto r = statistics(0), g = statistics(1), b = statistics(2);
    KYR_LOG(1000, L"White balance gains of %d frames: red %.1f (sd %.1f), green %.1f (sd %.1f), blue %.1f (sd %.1f)",
            r.count, r.mean, r.stdDev, g.mean, g.stdDev, b.mean, b.stdDev);
}

std::array<int, 3> currentColourGains(const VgOrvandine& device)
{
    // Index 2 is read below, so at least three camera records are needed; otherwise the recorded
    // grab data answers.
    if (device.isLiveStream() && device.cameraRecords().size() > 2) {
        auto& sdk = uEye::sdk();
        const auto h = device.cameraRecords()[2].handle;
        constexpr int ig = uEye::kGainIgnore;
        return {sdk.setHardwareGain(h, uEye::kGainGetRed, ig, ig, ig), sdk.setHardwareGain(h, uEye::kGainGetGreen, ig, ig, ig),
                sdk.setHardwareGain(h, uEye::kGainGetBlue, ig, ig, ig)};
    }
    VgOrvandine::GrabData data;
    device.getGrabData(data);
    return {data.colorGainRed, data.colorGainGreen, data.colorGainBlue};
}

} // namespace KyrInfield
