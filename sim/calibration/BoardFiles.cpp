/*
 * Writes a calibration board's layout to a YAML file and converts dates to the form that file
 * uses. writeBoardFile checks the options, groups the marks by role and turns each group into a
 * matrix, one row per mark. Groups without marks leave no key in the file. The output of boardDate
 * has the form that writeBoardFile demands of a creation date.
 */
#include "sim/calibration/BoardFiles.h"

#include "sim/calibration/YamlOut.h"

#include <cstdio>
#include <stdexcept>

#include <opencv2/core/persistence.hpp>

namespace sim {

namespace {

using Role = BoardMark::Role;

// Rows of (id, x, y, 0) or (x, y, 0) for the marks of some roles, in layout order.
cv::Mat coordinates(const std::vector<BoardMark>& marks, bool withId)
{
    // Without marks the matrix has no rows and counts as empty, which makes writeMatrix omit its
    // key.
    cv::Mat m(static_cast<int>(marks.size()), withId ? 4 : 3, CV_64F);
    for (int r = 0; r < m.rows; ++r) {
        const BoardMark& mark = marks[static_cast<std::size_t>(r)];
        double* row = m.ptr<double>(r);
        int c = 0;
        if (withId)
            row[c++] = mark.id;
        row[c++] = mark.centre.x;
        row[c++] = mark.centre.y;
        row[c] = 0.0;
    }
    return m;
}

void writeMatrix(cv::FileStorage& fs, const char* key, const cv::Mat& m)
{
    if (!m.empty())
        fs << key << m;
}

// sscanf must read exactly three numbers; a fourth item means leftover text. A one-digit month and
// day with a four-digit year also fill eight characters, but leave a digit for tail. The slash
// positions are checked separately because %2d accepts a single digit and skips blanks.
bool validBoardDate(const std::string& date)
{
    int month = 0, day = 0, year = 0;
    char tail = 0;
    return date.size() == 8 && std::sscanf(date.c_str(), "%2d/%2d/%2d%c", &month, &day, &year, &tail) == 3 &&
           month >= 1 && month <= 12 && day >= 1 && day <= 31 && date[2] == '/' && date[5] == '/';
}

} // namespace

std::string boardDate(const std::string& isoDate)
{
    int year = 0, month = 0, day = 0;
    char tail = 0;
    if (isoDate.size() != 10 || std::sscanf(isoDate.c_str(), "%4d-%2d-%2d%c", &year, &month, &day, &tail) != 3 ||
        year < 2000 || year > 2099 || month < 1 || month > 12 || day < 1 || day > 31)
        throw std::invalid_argument("a date reads YYYY-MM-DD (2000 to 2099), not '" + isoDate + "'");
    char text[16];
    // The year range checked above keeps year - 2000 within two digits, so 2007 is written as 07.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", month, day, year - 2000);
    return text;
}

void writeBoardFile(const std::string& path, const BoardLayout& layout, const BoardFileOptions& options)
{
    // Checked before the file is opened, so a bad date throws without touching a file already at
    // that path.
    if (!options.creationDate.empty() && !validBoardDate(options.creationDate))
        throw std::invalid_argument("a board's creation date reads MM/DD/YY, not '" + options.creationDate + "'");
    cv::FileStorage fs;
    openYamlForWriting(fs, path, "board file");

    const std::vector<BoardMark> grid = layout.marks(Role::Grid);
    std::vector<BoardMark> coded = layout.marks(Role::Coded);
    const std::vector<BoardMark> frame = layout.marks(Role::Frame);
    // Frame marks go behind the coded ones and share their matrix with ids. Plain marks likewise
    // follow the additional ones, but that matrix carries no ids.
    coded.insert(coded.end(), frame.begin(), frame.end());
    std::vector<BoardMark> uncoded = layout.marks(Role::Additional);
    const std::vector<BoardMark> plain = layout.marks(Role::Plain);
    uncoded.insert(uncoded.end(), plain.begin(), plain.end());

    fs << "boardID" << layout.id;
    // The board coordinate file of a plain circle-grid board: its frame is the grid model's.
    if (layout.gridSize.area() > 0 && coded.empty()) {
        writeMatrix(fs, "exactBoardCoordinates", coordinates(grid, false));
        writeMatrix(fs, "additionalBoardCoordinates", coordinates(layout.marks(Role::Additional), false));
        fs << "board_width" << layout.gridSize.width << "board_height" << layout.gridSize.height;
        fs << "board_scale" << layout.gridScale << "board_type" << 0;
        fs << "ch_20_width" << options.imageSize.width << "ch_20_height" << options.imageSize.height;
    }
    writeMatrix(fs, "codedMarkerCoordinates", coordinates(coded, true));
    writeMatrix(fs, "circleGridMarkerCoordinates", coordinates(grid, true));
    writeMatrix(fs, "additionalMarkerCoordinates", coordinates(uncoded, false));
    // A negative first entry means that the layout defines no frame, and the key is left out.
    if (layout.frame[0] >= 0) {
        cv::Mat frame(3, 1, CV_32S);
        for (int i = 0; i < 3; ++i)
            frame.at<int>(i) = layout.frame[static_cast<std::size_t>(i)];
        fs << "coordinateSystemDefinition" << frame;
    }
    if (!options.creationDate.empty())
        fs << "creation_date" << options.creationDate;
}

} // namespace sim
