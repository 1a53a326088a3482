// Feeds the device calibration file reader well-formed XML whose values come
// from the input: the numbers of one sensor (channel, image size, K, D, R, t)
// and of the beam table, as text pieces of the input, so that the reader's
// value checks see every kind of number the text can give (NaN, infinities,
// huge, negative, not numbers). The first byte picks between that and the
// input as the whole file. A record that is read holds only scanner channels,
// and sensors with a positive finite focal length, a rotation and a finite
// translation; a refusal gives its reason and leaves the record as it was.
#include "KyrDevice/VgCaptureCalibration.h"

#include "FuzzScratchFile.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The input cut at its ';' bytes into the values of the template's slots.
std::vector<std::string> values(const std::uint8_t* data, std::size_t size, std::size_t count)
{
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < size && out.size() <= count; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == ';')
            out.emplace_back();
        else if (c != '<' && c != '&')  // the values stay text of the element
            out.back().push_back(c);
    }
    out.resize(count, "0");
    return out;
}

std::string templated(const std::uint8_t* data, std::size_t size)
{
    const std::vector<std::string> v = values(data, size, 3 + 9 + 5 + 9 + 3 + 6);
    std::size_t k = 0;
    const auto list = [&](int n) {
        std::string s;
        for (int i = 0; i < n; ++i)
            s += v[k++] + " ";
        return s;
    };
    std::string text = "<?xml version=\"1.0\"?>\n<opencv_storage>\n<serial>\"02123456\"</serial>\n<sensors>\n  <_>\n";
    text += "    <channel>" + v[k++] + "</channel>\n";
    text += "    <width>" + v[k++] + "</width>\n";
    text += "    <height>" + v[k++] + "</height>\n";
    text += "    <K type_id=\"opencv-matrix\"><rows>3</rows><cols>3</cols><dt>d</dt><data>" + list(9) + "</data></K>\n";
    text += "    <D type_id=\"opencv-matrix\"><rows>5</rows><cols>1</cols><dt>d</dt><data>" + list(5) + "</data></D>\n";
    text += "    <R type_id=\"opencv-matrix\"><rows>3</rows><cols>3</cols><dt>d</dt><data>" + list(9) + "</data></R>\n";
    text += "    <t type_id=\"opencv-matrix\"><rows>3</rows><cols>1</cols><dt>d</dt><data>" + list(3) + "</data></t>\n";
    text += "  </_></sensors>\n<custom>\n  <_>\n    <name>\"laser_beams\"</name>\n";
    text += "    <matrix type_id=\"opencv-matrix\"><rows>2</rows><cols>3</cols><dt>d</dt><data>" + list(6) +
            "</data></matrix></_></custom>\n</opencv_storage>\n";
    return text;
}

bool finite(const cv::Mat& m)
{
    cv::Mat d;
    m.convertTo(d, CV_64F);
    for (auto it = d.begin<double>(); it != d.end<double>(); ++it)
        if (!std::isfinite(*it))
            return false;
    return true;
}

void checkSensor(int channel, const Tamv6m2p4i30t0::CameraSensor& sensor)
{
    if (channel != 10 && channel != 11 && channel != 20 && channel != 21 && channel != 31)
        std::abort();  // not a scanner channel
    cv::Mat K, D, R, t;
    sensor.getBestFitCVModel(K, D);
    sensor.getExtrinsicParameters(R, t);
    K.convertTo(K, CV_64F);
    R.convertTo(R, CV_64F);
    if (!finite(K) || !finite(D) || !finite(R) || !finite(t))
        std::abort();
    if (!(K.at<double>(0, 0) > 0.0) || !(K.at<double>(1, 1) > 0.0))
        std::abort();  // no focal length
    const cv::Mat RtR = R.t() * R;
    if (cv::norm(RtR - cv::Mat::eye(3, 3, CV_64F), cv::NORM_INF) > 0.01 || cv::determinant(R) < 0.0)
        std::abort();  // not a rotation
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool whole = data[0] % 4 == 0;
    const std::string text = whole ? std::string(reinterpret_cast<const char*>(data + 1), size - 1)
                                   : templated(data + 1, size - 1);
    const std::filesystem::path file = fuzz_support::scratchFile("ORVANDINE_02123456.xml", text.data(), text.size());
    VgCaptureCalibration record;
    record.serialNumber(Vek_1_1::String(L"before"));
    if (!record.loadFile(Vek_1_1::String(file.string()))) {
        if (record.loadError().empty() || record.serialNumber() != Vek_1_1::String(L"before"))
            std::abort();  // a refusal without its reason, or one that changed the record
        return 0;
    }
    for (const int channel : record.channels())
        checkSensor(channel, *record.calibration(channel));
    const cv::Mat beams = record.getCustomMatrix(Vek_1_1::String(L"laser_beams"));
    if (!beams.empty() && (beams.cols < 3 || !finite(beams)))
        std::abort();  // a beam table that is none
    return 0;
}
