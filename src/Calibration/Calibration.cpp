// The board model of a calibration object: construction, the board
// coordinate file, the circle-grid model and its measured replacement.
#include "src/Calibration/Calibration.h"

#include "src/Base/PluginOption.h"
#include "src/Base/VgLogging.h"

#include "CheckedStorage/CheckedStorage.h"

#include <cmath>
#include <optional>
#include <sstream>
#include <string>

Calibration::Calibration() : m_ellipseDetectionMode(pluginOption<int>(L"EllipseCorrectionMode")) {}

namespace {

// The first line of a board file's text that holds `key` as a key (YAML
// "key:", XML "<key"); 0 when none is found.
int lineOfKey(const std::string& text, const std::string& key)
{
    std::istringstream in(text);
    std::string line;
    // Lines count from 1, which leaves 0 free to mean not found.
    for (int n = 1; std::getline(in, line); ++n) {
        const std::size_t at = line.find(key);
        if (at == std::string::npos)
            continue;
        const std::size_t end = at + key.size();
        // For YAML the key must be the first text on its line with a colon somewhere after it, so
        // a mention inside a value or comment does not count.
        const bool yaml = line.find_first_not_of(" \t\"") == at - (at > 0 && line[at - 1] == '"' ? 1 : 0) &&
                          line.find(':', end) != std::string::npos;
        // The character after the key must end the tag name, so a longer tag that merely starts
        // with the key is passed over. A closing tag fails too, having '/' before the name.
        const bool xml = at > 0 && line[at - 1] == '<' && end < line.size() && (line[end] == '>' || line[end] == ' ');
        if (yaml || xml)
            return n;
    }
    return 0;
}

// The grid unit of a printed board, metres.
constexpr double kMinBoardScale = 1e-4;
constexpr double kMaxBoardScale = 10.0;

// Reads a board file's keys, refusing a key of the wrong kind with a message.
class BoardFileReader {
public:
    // Keeps a reference and a bare pointer, so the storage and the path must outlive the reader.
    BoardFileReader(const checked::Storage& storage, const char* path) : m_storage(storage), m_path(path) {}

    bool failed() const { return m_failed; }

    // A missing key yields 0 without a refusal; checkGrid() is what insists on the required ones.
    // Once a refusal has happened the reads return 0 or an empty list, so callers can read on and
    // test failed() once at the end.
    int integer(const char* key)
    {
        const cv::FileNode node = m_storage.fs[key];
        if (node.empty() || m_failed)
            return 0;
        if (!node.isInt()) {
            refuse(key, "is not an integer");
            return 0;
        }
        return static_cast<int>(node);
    }

    double real(const char* key)
    {
        const cv::FileNode node = m_storage.fs[key];
        if (node.empty() || m_failed)
            return 0.0;
        // An integer is accepted as well, since a scale of one may be written without a decimal
        // point.
        if (!node.isReal() && !node.isInt()) {
            refuse(key, "is not a number");
            return 0.0;
        }
        const double v = static_cast<double>(node);
        if (!std::isfinite(v)) {
            refuse(key, "is not finite");
            return 0.0;
        }
        return v;
    }

    // The first three columns of every row; empty when missing.
    std::vector<cv::Point3f> points(const char* key)
    {
        const cv::FileNode node = m_storage.fs[key];
        std::vector<cv::Point3f> out;
        if (node.empty() || m_failed)
            return out;
        // Checks the matrix fields first so that a plain number or list gets a clear message; the
        // conversion below may still throw on inconsistent contents.
        if (!node.isMap() || node["rows"].empty() || node["cols"].empty() || node["dt"].empty()) {
            refuse(key, "is not a matrix");
            return out;
        }
        cv::Mat m;
        try {
            node >> m;
        } catch (const cv::Exception&) {
            refuse(key, "is not a readable matrix");
            return out;
        }
        // An empty matrix counts like a missing key: no points and no refusal.
        if (m.empty())
            return out;
        if (m.channels() != 1 || (m.depth() != CV_64F && m.depth() != CV_32F)) {
            refuse(key, "is not a matrix of doubles");
            return out;
        }
        if (m.cols < 3) {
            refuse(key, "has fewer than 3 columns");
            return out;
        }
        // Float input is widened so that the row pointer below can read doubles for both accepted
        // depths.
        m.convertTo(m, CV_64F);
        for (int r = 0; r < m.rows; ++r) {
            const double* row = m.ptr<double>(r);
            if (!std::isfinite(row[0]) || !std::isfinite(row[1]) || !std::isfinite(row[2])) {
                refuse(key, "holds a value that is not finite");
                // Returns an empty list instead of the rows gathered so far, so no partial board
                // gets out.
                return {};
            }
            out.emplace_back(static_cast<float>(row[0]), static_cast<float>(row[1]), static_cast<float>(row[2]));
        }
        return out;
    }

    bool has(const char* key) const { return !m_storage.fs[key].empty(); }

    void refuse(const char* key, const std::string& what)
    {
        // Only the first refusal is logged, as later ones could merely follow from it.
        if (m_failed)
            return;
        m_failed = true;
        const int line = lineOfKey(m_storage.text, key);
        if (line > 0)
            KYR_LOG(1, L" board coordinate file '%hs' line %d: \"%hs\" %hs", m_path, line, key, what.c_str());
        else
            KYR_LOG(1, L" board coordinate file '%hs': \"%hs\" %hs", m_path, key, what.c_str());
    }

    // The grid's size and unit, which every board file must give: a file cut
    // short or a grid of no area would calibrate against no board.
    void checkGrid(int width, int height, double scale)
    {
        // Presence is tested before the ranges, because a missing key reads as 0 and would
        // otherwise be reported as a wrong size.
        for (const char* key : {"board_width", "board_height", "board_scale"})
            if (!m_failed && !has(key))
                refuse(key, "is missing");
        if (m_failed)
            return;
        if (width < 2 || width > 100000)
            refuse("board_width", "is " + std::to_string(width) + ", not 2 to 100000 circles");
        else if (height < 2 || static_cast<long long>(width) * height > 100000)
            refuse("board_height", "is " + std::to_string(height) + ": a grid needs 2 rows and at most 100000 circles");
        else if (!(scale >= kMinBoardScale && scale <= kMaxBoardScale)) {
            // Below the least unit the circles would lie at one place once narrowed to float.
            std::ostringstream text;
            text << "is " << scale << ", not " << kMinBoardScale << " to " << kMaxBoardScale << " m";
            refuse("board_scale", text.str());
        }
    }

private:
    const checked::Storage& m_storage;
    const char* m_path;
    bool m_failed = false;
};

} // namespace

// Loads a board in two phases: first it reads and checks all keys, then it replaces the grid and
// the additional markers. A false return comes before the first change, so the previous board
// stays in use.
bool Calibration::initFromFile(const char* path)
{
    if (!path) {
        // An empty string stands in for the null path, which must not reach the %hs format.
        KYR_LOG(5, L" cannot open board coordinate file '%hs'", "");
        return false;
    }
    const checked::Storage storage = checked::openStorage(path);
    // A damaged file is reported with its reason, separately from one that could not be opened for
    // another cause.
    if (storage.refusal == checked::Refusal::damaged) {
        KYR_LOG(1, L" cannot read board coordinate file '%hs': %hs", path, storage.why.c_str());
        return false;
    }
    if (!storage) {
        KYR_LOG(5, L" cannot open board coordinate file '%hs'", path);
        return false;
    }

    // Everything is read and checked before the object changes.
    BoardFileReader reader(storage, path);
    const std::vector<cv::Point3f> exact = reader.points("exactBoardCoordinates");
    const std::vector<cv::Point3f> additionalPts = reader.points("additionalBoardCoordinates");
    const int width = reader.integer("board_width");
    const int height = reader.integer("board_height");
    const int type = reader.integer("board_type");
    // The values are dropped; the calls only make a file with a non-integer here fail.
    reader.integer("ch_20_width");
    reader.integer("ch_20_height");
    const double scale = reader.real("board_scale");
    reader.checkGrid(width, height, scale);
    if (reader.failed())
        return false;

    std::vector<CalibrationMarker> additional;
    // Additional markers carry list number 1 and their row as index, so the first row becomes
    // marker 0 of list 1.
    for (std::size_t r = 0; r < additionalPts.size(); ++r)
        additional.push_back({1, static_cast<int>(r), additionalPts[r], {}, {}});
    KYR_LOG(1000, L"exact board pts: %d, additional board pts %d ", static_cast<int>(exact.size()),
            static_cast<int>(additional.size()));
    KYR_LOG(5, L" Use calibration board type %d x %d  scale %f type %d", width, height, scale, type);

    // The nominal grid has to exist before the measured points are applied, because they are
    // compared with it index by index.
    setCalibrationMarkerByBoard(0, cv::Size(width, height), static_cast<float>(scale));
    // Measured points are used only when there is one per circle: an 11 x 4 board needs 44. With
    // none in the file, the nominal grid stands.
    if (exact.size() == static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        setRefinedCalibrationPattern(exact);
    // Assigned even when empty, so additional markers of an earlier board do not survive into this
    // one.
    m_markers[1] = std::move(additional);
    return true;
}

// Produces the circles row by row in the plane z = 0, two units apart within a row, with odd rows
// shifted by one unit. At scale 0.01, row 1 and column 2 give x = (4 + 1) * 0.01 = 0.05 and y =
// 0.01.
void Calibration::patternToPoints(std::vector<cv::Point3f>& points, cv::Size boardSize, float scale)
{
    points.clear();
    for (int i = 0; i < boardSize.height; ++i)
        for (int j = 0; j < boardSize.width; ++j)
            points.emplace_back(static_cast<float>(2 * j + i % 2) * scale, static_cast<float>(i) * scale, 0.f);
}

// Replaces list 0 by the nominal grid; the first argument has no effect. A marker's index is row *
// width + column, so on a board 4 wide, index 6 is row 1, column 2.
void Calibration::setCalibrationMarkerByBoard(int, cv::Size boardSize, float scale)
{
    m_boardSize = boardSize;
    m_boardScale = scale;
    std::vector<cv::Point3f> points;
    patternToPoints(points, boardSize, scale);
    std::vector<CalibrationMarker> grid;
    grid.reserve(points.size());
    for (std::size_t k = 0; k < points.size(); ++k)
        grid.push_back({0, static_cast<int>(k), points[k], {}, {}});
    m_markers[0] = std::move(grid);
}

// The corners go round the outline from the negative corner, first along x and then along y. The
// pattern argument does not influence them.
std::vector<cv::Vec3d> Calibration::getPatternCorners(cv::Size boardSize, float scale, Pattern)
{
    // One grid unit per circle of a row; each product is formed in float.
    const double s = scale;
    const double right = static_cast<float>(boardSize.width) * scale;
    const double bottom = static_cast<float>(boardSize.height) * scale;
    return {{-s, -s, 0.0}, {right, -s, 0.0}, {right, bottom, 0.0}, {-s, bottom, 0.0}};
}

// Points are matched by position in the list, so the refined ones must come in the row-by-row
// order of patternToPoints(). Returns 0 on success, -1 when the counts differ and -2 when a point
// lies too far from its counterpart.
int Calibration::setRefinedCalibrationPattern(const std::vector<cv::Point3f>& refined)
{
    std::vector<CalibrationMarker>& grid = m_markers[0];
    if (refined.size() != grid.size()) {
        KYR_LOG(1000, L" Calibration board pattern and refined calibration board pattern differ : (%d, %d) marker",
                static_cast<int>(grid.size()), static_cast<int>(refined.size()));
        KYR_LOG(1000, L" Set calibration points by board first");
        return -1;
    }
    for (std::size_t i = 0; i < refined.size(); ++i) {
        const cv::Point3f d = grid[i].position - refined[i];
        const double length = std::sqrt(static_cast<double>(d.x) * d.x + static_cast<double>(d.y) * d.y +
                                        static_cast<double>(d.z) * d.z);
        // Coordinates are in metres, so the limit is 5 mm. An offset of (0.002, 0.001, 0.002) has
        // length 0.003 and passes; the negated test also refuses NaN.
        if (!(length <= 0.005)) {
            KYR_LOG(1000, L" Calibration board pattern and refined calibration board pattern differ");
            KYR_LOG(1000, L" marker %d differs %f mm", static_cast<int>(i), length * 1000.0);
            return -2;
        }
        grid[i].position = refined[i];
    }
    KYR_LOG(1000, L" refined pattern coordinates ... OK ");
    return 0;
}

// Replaces the whole of list 1 and takes the markers' own numbers as given. A later successful
// initFromFile() overwrites this list.
void Calibration::setAdditionalCalibrationPts(std::vector<CalibrationMarker> markers)
{
    m_markers[1] = std::move(markers);
}
