/*
 * Writes a CaptureTruth into an OpenCV file storage and reads it back; the two directions must
 * agree on keys, column order and element types. writeCaptureTruth streams the top-level keys and
 * passes each frame to writeFrame, while readCaptureTruth looks nodes up by key and rebuilds each
 * frame with readFrame. Marks and dots travel as float matrices with one row per entry, and the
 * other frame data as plain nodes. The reading helpers throw without knowing the file, and
 * readCaptureTruth adds the path to their messages.
 */
#include "sim/calibration/CaptureTruth.h"

#include "sim/calibration/YamlOut.h"

#include "CheckedStorage/CheckedStorage.h"

#include <cmath>
#include <stdexcept>

#include <opencv2/core/persistence.hpp>

namespace sim {

namespace {

// Emits only the map, as the value of the key streamed just before it, so the caller must have
// sent a name such as "worldToRig" first.
void writePose(cv::FileStorage& fs, const Pose& p)
{
    fs << "{" << "R" << cv::Mat(p.R) << "t" << cv::Mat(p.t) << "}";
}

Pose readPose(const cv::FileNode& node)
{
    cv::Mat R, t;
    node["R"] >> R;
    node["t"] >> t;
    // A missing R or t leaves its matrix empty and is refused here, before the fixed-size
    // conversions. Checking total() admits a translation stored as 3 x 1 or 1 x 3; the reshape
    // below turns either into a column.
    if (R.rows != 3 || R.cols != 3 || t.total() != 3 || R.type() != CV_64F || t.type() != CV_64F)
        throw std::runtime_error("a pose of the truth file is not a 3 x 3 rotation and a translation");
    Pose p;
    p.R = cv::Matx33d(R);
    p.t = cv::Vec3d(t.reshape(1, 3));
    return p;
}

void writeStrings(cv::FileStorage& fs, const char* key, const std::vector<std::string>& list)
{
    fs << key << "[";
    for (const std::string& s : list)
        fs << s;
    fs << "]";
}

// A missing node has nothing to iterate, so it gives an empty list just as an empty sequence does.
std::vector<std::string> readStrings(const cv::FileNode& node)
{
    std::vector<std::string> out;
    for (const cv::FileNode& n : node)
        out.push_back(static_cast<std::string>(n));
    return out;
}

// The column order is part of the file format: readFrame picks the fields by the same indices. The
// integers pass through float, which holds whole numbers exactly up to 2^24 = 16777216.
cv::Mat marksMatrix(const std::vector<MarkTruth>& marks)
{
    cv::Mat m(static_cast<int>(marks.size()), 6, CV_32F);
    for (int r = 0; r < m.rows; ++r) {
        const MarkTruth& k = marks[static_cast<std::size_t>(r)];
        float* row = m.ptr<float>(r);
        row[0] = static_cast<float>(k.channel);
        row[1] = static_cast<float>(k.board);
        row[2] = static_cast<float>(k.role);
        row[3] = static_cast<float>(k.id);
        row[4] = k.pixel.x;
        row[5] = k.pixel.y;
    }
    return m;
}

cv::Mat dotsMatrix(const std::vector<DotPairTruth>& dots)
{
    cv::Mat m(static_cast<int>(dots.size()), 10, CV_32F);
    for (int r = 0; r < m.rows; ++r) {
        const DotPairTruth& d = dots[static_cast<std::size_t>(r)];
        // readFrame relies on this order: beam in column 0, ir0 in 1-2, ir1 in 3-4, world in 5-7,
        // projector in 8-9. An unseen camera's NaN pair is stored as it is, so seenBy still works
        // after reading.
        const float values[10] = {static_cast<float>(d.beam), d.ir0.x, d.ir0.y, d.ir1.x, d.ir1.y,
                                  d.world.x, d.world.y, d.world.z, d.projector.x, d.projector.y};
        std::copy(values, values + 10, m.ptr<float>(r));
    }
    return m;
}

// An N x cols CV_32F matrix of a node; empty for a missing node or no rows.
cv::Mat floatRows(const cv::FileNode& node, int cols, const char* what)
{
    cv::Mat m;
    // writeFrame leaves the key out when a frame has no marks or dots, so a missing node is a
    // normal case and no error.
    if (node.empty() || node.isNone())
        return m;
    node >> m;
    if (m.empty())
        return m;
    // Callers index raw float pointers up to cols - 1, so a wrong width or element type must stop
    // here.
    if (m.cols != cols || m.type() != CV_32F)
        throw std::runtime_error(std::string("the ") + what + " of a frame are not rows of " + std::to_string(cols) +
                                 " floats");
    return m;
}

void writeFrame(cv::FileStorage& fs, const FrameTruth& f)
{
    fs << "{" << "index" << f.index << "time" << f.time << "captureMode" << f.captureMode
       << "snapshot" << (f.snapshot ? 1 : 0) << "laser" << f.laser;
    fs << "pattern" << std::vector<double>{f.pattern.scale, f.pattern.shift[0], f.pattern.shift[1], f.pattern.rotation};
    fs << "label" << f.label << "worldToRig";
    writePose(fs, f.worldToRig);
    fs << "boards" << "[";
    for (const auto& [id, pose] : f.boards) {
        // Spelled out instead of calling writePose because the id shares the map with R and t.
        // readPose can still take the whole board node, since it looks up just those two keys.
        fs << "{" << "id" << id << "R" << cv::Mat(pose.R) << "t" << cv::Mat(pose.t) << "}";
    }
    fs << "]";
    if (!f.marks.empty())
        fs << "marks" << marksMatrix(f.marks);
    if (!f.dots.empty())
        fs << "dots" << dotsMatrix(f.dots);
    fs << "tags" << "{";
    // Tag names become map keys, so they must be names OpenCV accepts as keys, for example
    // starting with a letter or an underscore.
    for (const auto& [name, value] : f.tags)
        fs << name << value;
    fs << "}" << "}";
}

FrameTruth readFrame(const cv::FileNode& n)
{
    FrameTruth f;
    f.index = static_cast<int>(n["index"]);
    f.time = static_cast<double>(n["time"]);
    f.captureMode = static_cast<int>(n["captureMode"]);
    f.snapshot = static_cast<int>(n["snapshot"]) != 0;
    f.laser = static_cast<int>(n["laser"]);
    std::vector<double> pattern;
    n["pattern"] >> pattern;
    // Guards the fixed indices below; a missing pattern gives a vector of size 0 and is refused
    // too.
    if (pattern.size() != 4)
        throw std::runtime_error("a frame's pattern state is not four numbers");
    f.pattern.scale = pattern[0];
    f.pattern.shift = {pattern[1], pattern[2]};
    f.pattern.rotation = pattern[3];
    f.label = static_cast<std::string>(n["label"]);
    f.worldToRig = readPose(n["worldToRig"]);
    for (const cv::FileNode& b : n["boards"])
        f.boards.emplace_back(static_cast<int>(b["id"]), readPose(b));
    const cv::Mat marks = floatRows(n["marks"], 6, "marks");
    for (int r = 0; r < marks.rows; ++r) {
        const float* row = marks.ptr<float>(r);
        f.marks.push_back({static_cast<int>(row[0]), static_cast<int>(row[1]), static_cast<int>(row[2]),
                           static_cast<int>(row[3]), {row[4], row[5]}});
    }
    const cv::Mat dots = floatRows(n["dots"], 10, "dots");
    for (int r = 0; r < dots.rows; ++r) {
        const float* row = dots.ptr<float>(r);
        f.dots.push_back({static_cast<int>(row[0]), {row[1], row[2]}, {row[3], row[4]}, {row[5], row[6], row[7]}, {row[8], row[9]}});
    }
    for (const cv::FileNode& t : n["tags"])
        f.tags.emplace_back(t.name(), static_cast<double>(t));
    return f;
}

} // namespace

// Channel 20 selects ir0 and any other number selects ir1. A default DotPairTruth has NaN in both
// points and so counts as unseen in both.
bool DotPairTruth::seenBy(int channel) const
{
    const cv::Point2f& p = channel == 20 ? ir0 : ir1;
    return std::isfinite(p.x) && std::isfinite(p.y);
}

double FrameTruth::tag(const std::string& name) const
{
    // The search runs in stored order, so the first of several tags with the same name wins.
    for (const auto& [n, v] : tags)
        if (n == name)
            return v;
    throw std::out_of_range("frame " + std::to_string(index) + " has no tag '" + name + "'");
}

void writeCaptureTruth(const std::string& path, const CaptureTruth& truth)
{
    cv::FileStorage fs;
    openYamlForWriting(fs, path, "truth file");
    // The seed goes out as text because a 64-bit unsigned value may not fit a numeric node: a
    // double is exact only up to 2^53.
    fs << "kind" << truth.kind << "seed" << std::to_string(truth.seed) << "serial" << truth.serial;
    fs << "recording" << truth.recording << "deviceCalibration" << truth.deviceCalibration;
    fs << "trueCalibration" << truth.trueCalibration;
    std::vector<std::string> perturbations;
    for (const Perturbation& p : truth.perturbations)
        perturbations.push_back(perturbationText(p));
    writeStrings(fs, "perturbations", perturbations);
    writeStrings(fs, "boardFiles", truth.boardFiles);
    writeStrings(fs, "files", truth.files);
    fs << "scene" << truth.scene;
    fs << "frames" << "[";
    for (const FrameTruth& f : truth.frames)
        writeFrame(fs, f);
    fs << "]";
}

CaptureTruth readCaptureTruth(const std::string& path)
{
    // The file nodes used below refer to data owned by this storage, so it has to live until the
    // last frame is read.
    const checked::Storage storage = checked::openStorage(path);
    if (!storage)
        throw std::runtime_error("cannot read the truth file " + storage.error());
    const cv::FileStorage& fs = storage.fs;
    CaptureTruth truth;
    try {
        truth.kind = static_cast<std::string>(fs["kind"]);
        // A missing key reads as an empty string, so this also turns away YAML files of another
        // form.
        if (truth.kind.empty())
            throw std::invalid_argument("it is no truth file of a capture (no kind)");
        // stoull throws for empty text and for values beyond 64 bits; the last handler reports
        // both as a malformed file.
        truth.seed = std::stoull(static_cast<std::string>(fs["seed"]));
        truth.serial = static_cast<std::string>(fs["serial"]);
        truth.recording = static_cast<std::string>(fs["recording"]);
        truth.deviceCalibration = static_cast<std::string>(fs["deviceCalibration"]);
        truth.trueCalibration = static_cast<std::string>(fs["trueCalibration"]);
        for (const std::string& p : readStrings(fs["perturbations"]))
            truth.perturbations.push_back(parsePerturbation(p));
        truth.boardFiles = readStrings(fs["boardFiles"]);
        truth.files = readStrings(fs["files"]);
        truth.scene = static_cast<std::string>(fs["scene"]);
        for (const cv::FileNode& f : fs["frames"])
            truth.frames.push_back(readFrame(f));
    } catch (const cv::Exception& e) {
        // cv::Exception derives from std::exception, so its handler has to come before the general
        // one.
        throw std::runtime_error("cannot read the truth file " + path + ": " + e.what());
    } catch (const std::bad_alloc&) {
        // Rethrown unchanged, since the general handler would otherwise report a lack of memory as
        // a malformed file.
        throw;
    } catch (const std::exception& e) {
        // The frames' own refusals, a seed out of range, an unknown perturbation.
        throw std::runtime_error("the truth file " + path + " is malformed: " + e.what());
    }
    return truth;
}

} // namespace sim
