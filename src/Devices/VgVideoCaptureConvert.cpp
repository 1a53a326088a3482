// Conversion of a recording into a processed recording (colour and sparse points).
#include "src/Devices/VgVideoCapture.h"

#include "src/Base/PluginError.h"
#include "src/Base/VgLogging.h"

#include "KyrFile/KyrQvr.h"
#include "VekBase/File.h"

#include <cwctype>
#include <filesystem>
#include <system_error>

namespace {

constexpr int kInvalidArguments = 27;

bool sameNameAnyCase(const Vek_1_1::String& a, const Vek_1_1::String& b)
{
    const std::wstring_view x = a.view(), y = b.view();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
        if (std::towlower(x[i]) != std::towlower(y[i])) return false;
    return true;
}

// Keeps the folder and stem and swaps only the last extension, so run.a.bin becomes run.a.qvc; a
// name without an extension gets it appended.
Vek_1_1::String processedName(const Vek_1_1::String& input)
{
    std::filesystem::path path = Vek_1_1::FileSystemItem::pathFromString(input);
    path.replace_extension(".qvc");
    return Vek_1_1::String(path.wstring());
}

KyrQvr::Settings writerSettings()
{
    KyrQvr::Settings s;
    s.maxChannels = 10;
    s.jpegQuality = 97;
    s.format = ".TJG";
    s.compress = "1L";
    return s;
}

} // namespace

// Brings the points of one frame to the fixed size that convert declares for the sparse channel;
// unused rows at the bottom stay zero. On false, padded is left as it was and may still hold the
// previous frame.
bool VgVideoCapture::padProcessedDots(const cv::Mat& points, cv::Mat& padded)
{
    constexpr int rows = kProcessedDotRows, cols = kProcessedDotColumns;
    if (points.empty()) {
        padded = cv::Mat::zeros(rows, cols, CV_32F);
        return true;
    }
    // This check has to come before the copy: size and type then match the row range, so copyTo
    // writes into padded itself instead of allocating new memory for the temporary header.
    if (points.type() != CV_32F || points.cols != cols || points.rows > rows) return false;
    padded = cv::Mat::zeros(rows, cols, CV_32F);
    points.copyTo(padded.rowRange(0, points.rows));
    return true;
}

int VgVideoCapture::convert(const Vek_1_1::String& input, Vek_1_1::String& output, int)
{
    if (input.isEmpty() || !Vek_1_1::File::fromString(input).exists() || sameNameAnyCase(output, input))
        return kInvalidArguments;
    if (output.isEmpty()) output = processedName(input);

    VgVideoCapture capture;
    capture.output(Vek_1_1::String(L""));
    VgCaptureDevice* device = capture.open(input) ? capture.getDevice() : nullptr;
    // Both channels are checked before the writer exists, so an unsuitable recording does not
    // start an output file.
    if (!device || !device->hasChannel(VgCaptureDevice::Color) || !device->hasChannel(VgCaptureDevice::Sparse3D))
        return errorCode(PluginError::NotLoadable);

    const std::filesystem::path outputPath = Vek_1_1::FileSystemItem::pathFromString(output);
    KyrQvr writer(writerSettings());
    bool written = writer.writeOpen(outputPath.string());
    if (written) {
        writer.addChannel(VgCaptureDevice::Color, device->imgWidth(VgCaptureDevice::Color),
                          device->imgHeight(VgCaptureDevice::Color), 3);
        writer.addChannel(VgCaptureDevice::Sparse3D, kProcessedDotColumns, kProcessedDotRows, 4);
        writer.setDeviceType("ORVANDINE");
        writer.setSerialNumber(device->getSerialNumber().stringAnsi());
    }
    int skipped = 0;
    cv::Mat colour, points, padded;
    // written is tested first, so no further frame is grabbed after a failed open or flush.
    while (written && capture.grab(true)) {
        // Everything is fetched and padded before newFrame, so a frame with an unusable part is
        // dropped whole and the loop goes on with the next.
        if (!capture.retrieve(colour, VgCaptureDevice::Color) || !capture.retrieve(points, VgCaptureDevice::Sparse3D) ||
            !padProcessedDots(points, padded)) {
            ++skipped;
            continue;
        }
        // The device answers in milliseconds; the file keeps seconds.
        writer.newFrame(capture.get(0) / 1000.0, 0);
        writer.writeChannelImg(VgCaptureDevice::Color, colour);
        writer.writeChannelImg(VgCaptureDevice::Sparse3D, padded);
        written = writer.flushFrame() == 0;
    }
    if (written || writer.isWriteOpen()) writer.close(true);
    capture.release();
    if (skipped > 0) KYR_LOG(1000, L"Conversion of %s left out %d frames", input.c_str(), skipped);
    // lastError is read after close, so an error recorded while closing also counts as a failure.
    // Skipped frames do not: they are logged and the result is still 0.
    if (!written || !writer.lastError().empty()) {
        std::error_code ec;
        // With the error_code overload a failed deletion does not throw, and the caller still gets
        // NotWritable.
        std::filesystem::remove(outputPath, ec);
        KYR_LOG(1, L"Cannot write %s", output.c_str());
        return errorCode(PluginError::NotWritable);
    }
    return 0;
}
