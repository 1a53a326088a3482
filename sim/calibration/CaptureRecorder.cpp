/*
 * Writes the files of one capture and keeps the truth data in step with the recording. The
 * constructor checks the settings, writes both calibrations and, if images are wanted, opens the
 * recording; add then stamps and stores one frame at a time, and finish closes the recording and
 * writes the truth file. Callers may extend truth() and files() in between, but finish has to come
 * last, because the truth file is written only there. Without images the same path runs, with the
 * recording steps left out.
 */
#include "sim/calibration/CaptureRecorder.h"

#include "sim/world/ColourRenderer.h"

#include <cstdio>
#include <stdexcept>

namespace sim {

namespace {

constexpr std::uint8_t kColourGains[3] = {10, 0, 17}; // red, green, blue as the factory stores them

void saveCalibration(const VgCaptureCalibration& c, const std::filesystem::path& path)
{
    if (!c.saveFile(Vek_1_1::String(path.wstring())))
        throw std::runtime_error("cannot write the calibration " + path.string());
}

} // namespace

// The swap is its own inverse, so it has to run once per calibration; a second call brings back
// the design order.
void centralBeamFirst(VgCaptureCalibration& c)
{
    const Vek_1_1::String key(L"laser_beams");
    cv::Mat table = c.getCustomMatrix(key).clone();
    if (table.rows < 2)
        return;
    // A table of 11665 rows has its centre at row 5832. With an even number of rows this is the
    // lower of the two middle indices.
    const int centre = (table.rows - 1) / 2;
    // row(0) only refers to the table's data. Without the clone, the copy on the next line would
    // overwrite it and the old first beam would be lost.
    const cv::Mat first = table.row(0).clone();
    table.row(centre).copyTo(table.row(0));
    first.copyTo(table.row(centre));
    c.setCustomMatrix(key, table);
}

std::string CaptureSettings::serialText() const
{
    char text[32];
    // Takes at most two characters of the model and pads the serial with zeros: "02" and 42 give
    // "02000042".
    std::snprintf(text, sizeof text, "%.2s%06d", model.c_str(), serial);
    return text;
}

std::string CaptureSettings::ident() const { return "ORVANDINE_" + serialText(); }

CaptureRecorder::CaptureRecorder(const std::filesystem::path& folder, const std::string& recordingName,
                                 const std::string& kind, const CaptureSettings& settings, const RigTruth& truth)
    : m_images(settings.images), m_time(settings.clockStartSeconds)
{
    // The name becomes part of several paths, so a separator could lead out of the folder; the dot
    // test also excludes "." and "..". This and the next two checks run before the folder is
    // created, so bad settings leave nothing behind.
    if (recordingName.empty() || recordingName.find_first_of("/\\") != std::string::npos || recordingName[0] == '.')
        throw std::invalid_argument("a recording's name is a plain file name: '" + recordingName + "'");
    if (settings.serial < 0 || settings.serial > 999999 || settings.model.size() != 2)
        throw std::invalid_argument("a scanner's model has two letters and its serial six digits");
    // Written as a negated comparison so that NaN is rejected too.
    if (!(settings.clockStartSeconds > 0))
        throw std::invalid_argument("the scanner's clock starts after 0");
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw std::runtime_error("cannot create " + folder.string() + ": " + ec.message());

    const std::string serial = settings.serialText();
    m_files.folder = folder;
    m_files.truth = folder / (recordingName + ".truth.yml.gz");
    m_files.deviceCalibration = folder / (settings.ident() + ".xml");
    m_files.trueCalibration = folder / (recordingName + ".truth.xml");
    VgCaptureCalibration exact = truth.calibration(serial);
    // The perturbation works on the table in design order. The infield swap follows and is applied
    // to both calibrations, so that equal rows still mean the same beam.
    m_device = perturbCalibration(exact, settings.perturbations);
    if (kind == "infield") {
        centralBeamFirst(exact);
        centralBeamFirst(m_device);
    }
    saveCalibration(m_device, m_files.deviceCalibration);
    saveCalibration(exact, m_files.trueCalibration);

    m_truth.kind = kind;
    m_truth.seed = settings.seed;
    m_truth.serial = serial;
    // Only file names are stored, without the folder, so the capture can be moved as a whole.
    m_truth.deviceCalibration = m_files.deviceCalibration.filename().string();
    m_truth.trueCalibration = m_files.trueCalibration.filename().string();
    m_truth.perturbations = settings.perturbations;
    // Both calibrations are already written here, and files().recording stays empty, which tells
    // callers that no recording exists.
    if (!m_images)
        return;

    m_files.recording = folder / (recordingName + ".qvr");
    m_truth.recording = m_files.recording.filename().string();
    if (!m_writer.writeOpen(m_files.recording.string()))
        throw std::runtime_error("cannot write the recording " + m_files.recording.string() + ": " + m_writer.lastError());
    const cv::Size colour = truth.rig.color->imageSize(), ir = truth.rig.ir0->imageSize();
    m_writer.addChannel(VgCaptureCalibration::kColor, colour.width, colour.height, KyrQvr::kGrey);
    m_writer.addChannel(VgCaptureCalibration::kIr0, ir.width, ir.height, KyrQvr::kGrey);
    m_writer.addChannel(VgCaptureCalibration::kIr1, ir.width, ir.height, KyrQvr::kGrey);
    m_writer.setDeviceType("ORVANDINE");
    m_writer.setSerialNumber(serial);
    m_writer.setStartTemperatureAndWavelengthScale({25.0f, 1.0f});
}

void CaptureRecorder::add(FrameTruth truth, const FrameRecord& record, const cv::Mat& colourBgr, const cv::Mat& ir0,
                          const cv::Mat& ir1)
{
    // Index and time set by the caller are overwritten. The clock advances without images as well,
    // so both modes give the same times: 1000, 1000.125, 1000.25 with the defaults.
    truth.index = static_cast<int>(m_truth.frames.size());
    truth.time = m_time;
    m_time += period;
    if (m_images) {
        // newFrame opens the frame that the following settings and images belong to, and
        // flushFrame ends it. The chain of || stops at the first call that fails.
        m_writer.newFrame(truth.time, truth.snapshot ? KyrQvr::kSnapshot : 0u);
        m_writer.setCaptureMode(truth.captureMode);
        m_writer.setTemperatures(record.laserTemperature, record.laserTemperature);
        m_writer.currentFrameColorGains(0, kColourGains[0], kColourGains[1], kColourGains[2]);
        m_writer.currentFrameIrGain(0);
        m_writer.currentFrameColorExposureTime(static_cast<float>(record.colourExposureMs));
        m_writer.currentFrameIrExposureTime(static_cast<float>(record.irExposureMs), 0);
        m_writer.currentFrameIrExposureTime(static_cast<float>(record.irExposureMs), 1);
        if (m_writer.writeChannelImg(VgCaptureCalibration::kColor, mosaicBayer(colourBgr)) != 0 ||
            m_writer.writeChannelImg(VgCaptureCalibration::kIr0, ir0) != 0 ||
            m_writer.writeChannelImg(VgCaptureCalibration::kIr1, ir1) != 0 || m_writer.flushFrame() != 0)
            throw std::runtime_error("cannot write frame " + std::to_string(truth.index) + " of " +
                                     m_files.recording.string() + ": " + m_writer.lastError());
    }
    // Stored only after the images are written, so a frame that failed is not listed in the truth.
    // The move comes last because the error message above still reads truth.index.
    m_truth.frames.push_back(std::move(truth));
}

CaptureFiles CaptureRecorder::finish()
{
    if (m_images)
        m_writer.close(true);
    // Board and other files are stored relative to the folder, with forward slashes on each
    // platform. They must be in files() before this call, and finish should run once, as a second
    // run would append them again.
    for (const std::filesystem::path& p : m_files.boardFiles)
        m_truth.boardFiles.push_back(std::filesystem::relative(p, m_files.folder).generic_string());
    for (const std::filesystem::path& p : m_files.otherFiles)
        m_truth.files.push_back(std::filesystem::relative(p, m_files.folder).generic_string());
    writeCaptureTruth(m_files.truth.string(), m_truth);
    m_files.frames = static_cast<int>(m_truth.frames.size());
    return m_files;
}

} // namespace sim
