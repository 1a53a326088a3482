/*
 * Serves a camera calibration run with status messages, a filter against repeated board poses, an
 * age check of the board data and a numbering of circle markers. The parts are independent and
 * keep no state of their own; the caller's UniquePoses and marker vector hold what lasts between
 * calls. The date check reports through message boxes, while addPose and assignGridMarkerIds
 * answer by their result and leave the caller's data unchanged when it is false.
 */
#include "src/FactoryCalibration/CameraCalibrationHelpers.h"

#include "src/Base/ProgressChannel.h"
#include "src/Base/VgLogging.h"
#include "src/Devices/VgOrvandine.h"

#include "CheckedStorage/CheckedStorage.h"
#include "TamLib/SyncMessageBox.h"
#include "VekCamCal/VgOrvandineDummyBlobDetector.h"

#include <opencv2/calib3d.hpp>

#include <chrono>
#include <cstdio>
#include <ctime>

namespace FactoryCalib {

using Vek_1_1::String;

namespace {

// Applied to metres and to radians alike, so poses closer than 10 mm and about 0.57 degrees count
// as the same.
constexpr double kPoseTolerance = 0.01;
constexpr double kMaxBoardAgeSeconds = 8035200.0; // 93 days
constexpr float kGridMatchPixels = 0.01f;
constexpr int kFirstGridId = 101;

void inform(const String& text)
{
    KYR_LOG(5, L"%s", text.c_str());
    Tamv6m2p4i30t0::SyncMessageBoxUserInform(text, 0, 0);
}

} // namespace

void updateCamCalibMessage(const String& text, int done, int total)
{
    // The text is joined on after formatting, so a percent sign in it is not read as a format
    // directive.
    const String message = String::format(L"message: Frame %d/%d\n", done, total) + text;
    KYR_LOG(5, L"%s", message.c_str());
    clearProgressMessage(message.c_str());
}

void useFrameCB(int, void* device)
{
    KYR_LOG(5, L" Button pressed - use frame");
    if (device)
        static_cast<VgOrvandine*>(device)->useFrame(true);
}

bool UniquePoses::isPosRotDuplicate(cv::Mat position, cv::Mat rotation) const
{
    for (std::size_t i = 0; i < positions.size() && i < rotations.size(); ++i) {
        // Subtracting matrices of different size or type makes OpenCV throw, so such a pose is
        // passed over first; a 3 x 1 vector is never compared with a 1 x 3 one.
        if (positions[i].size() != position.size() || positions[i].type() != position.type() ||
            rotations[i].size() != rotation.size() || rotations[i].type() != rotation.type())
            continue;
        const double dp = cv::norm(positions[i] - position, cv::NORM_L2);
        const double dr = cv::norm(rotations[i] - rotation, cv::NORM_L2);
        KYR_LOG(1000, L"Posnorm=%f Rotnorm=%f", dp, dr);
        if (dp < kPoseTolerance && dr < kPoseTolerance)
            return true;
    }
    return false;
}

bool UniquePoses::addPose(cv::Mat position, cv::Mat rotation)
{
    if (isPosRotDuplicate(position, rotation))
        return false;
    // Copies of a cv::Mat share their elements, so a caller that refills the same matrices
    // afterwards would also change the stored pose. Pushing both together keeps one index per
    // view.
    positions.push_back(position);
    rotations.push_back(rotation);
    return true;
}

String missingBoardDateText(const String& file)
{
    return String::format(L"Could not read calibration board data timestamp. Please check the file %s if it is up to date.",
                          file.c_str());
}

String unreadableBoardDateText(const String& file)
{
    return String::format(L"Could not read calibration board data timestamp. Please check the file %s. Is it up to date?",
                          file.c_str());
}

String oldBoardDateText(const String& date)
{
    return String::format(L"Calibration board data is more than three months old. Data was last updated at %s! ",
                          date.c_str()) +
           L"\n\nUpdate the calibration board data as soon as possible in order to avoid quality loss!";
}

void readDateFromCalibParams(const String& calibrationParameterFile, const KyrTime::WallClock& clock)
{
    // An unreadable file is a missing date.
    std::string date;
    const checked::Storage storage = checked::openStorage(calibrationParameterFile.stringAnsi());
    if (storage && storage.fs["creation_date"].isString())
        date = static_cast<std::string>(storage.fs["creation_date"]);
    if (date.empty()) {
        inform(missingBoardDateText(calibrationParameterFile));
        return;
    }
    const String dateText(date.c_str());
    KYR_LOG(5, L" Calibration board measured on date %s", dateText.c_str());
    const std::time_t now = std::chrono::system_clock::to_time_t(clock());

    int month = 0, day = 0, year = 0;
    const bool parsed = std::sscanf(date.c_str(), "%d/%d/%d", &month, &day, &year) == 3;
    std::tm calendar{};
    // The present time of day is kept, so that whole days are compared: "3/14/24" becomes year
    // 124, month 2, day 14 at the current hour. With the daylight flag at -1 mktime works it out
    // for that date; today's flag could shift the result by an hour.
    localtime_r(&now, &calendar);
    calendar.tm_year = 2000 + year - 1900;
    calendar.tm_mon = month - 1;
    calendar.tm_mday = day;
    calendar.tm_isdst = -1;
    const std::time_t boardTime = std::mktime(&calendar);
    if (!parsed) {
        inform(unreadableBoardDateText(calibrationParameterFile));
        return;
    }
    const double difference = std::difftime(now, boardTime);
    KYR_LOG(5, L"filetime seconds=%d difference=%f", static_cast<int>(boardTime), difference);
    // A difference of exactly 93 days does not exceed the limit, and a date in the future gives a
    // negative one and no message.
    if (difference > kMaxBoardAgeSeconds)
        inform(oldBoardDateText(dateText));
}

bool assignGridMarkerIds(std::vector<Tamv6m2p4i30t0::CircularMarker>& markers)
{
    // Every marker takes part whatever its id: the detector's filter keeps
    // the markers of its filter id, so all are handed over with that id.
    std::vector<Tamv6m2p4i30t0::CircularMarker> unfiltered = markers;
    for (Tamv6m2p4i30t0::CircularMarker& m : unfiltered)
        m.id = 0;
    auto detector = cv::makePtr<Tamv6m2p4i30t0::VgOrvandineDummyBlobDetector>(std::move(unfiltered));
    detector->setFilterByID(0);
    std::vector<cv::Point2f> centres;
    bool found = false;
    try {
        found = cv::findCirclesGrid(cv::Mat::zeros(1, 1, CV_8UC1), cv::Size(4, 5), centres,
                                    cv::CALIB_CB_ASYMMETRIC_GRID | cv::CALIB_CB_CLUSTERING, detector);
    } catch (const cv::Exception&) {
        found = false; // too few or degenerate markers: no grid
    }
    if (!found)
        return false;
    // Reached only with a complete grid, so a failed search changes no id. Of the 20 centres the
    // first gives 101 and the last 120; a marker near none of them keeps the id it came with.
    for (Tamv6m2p4i30t0::CircularMarker& marker : markers)
        for (std::size_t j = 0; j < centres.size(); ++j)
            if (cv::norm(marker.correctedCenter() - centres[j]) < kGridMatchPixels)
                marker.id = kFirstGridId + static_cast<int>(j);
    return true;
}

} // namespace FactoryCalib
