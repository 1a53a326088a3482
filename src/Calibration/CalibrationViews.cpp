// Images and views of a calibration object: image preparation, blob and
// circle-grid detection, board pose and camera position, view acceptance,
// the result picture, the written views and the observation queries.
#include "src/Calibration/Calibration.h"

#include "src/Base/PluginOption.h"
#include "src/Base/VgLogging.h"
#include "src/DataStructures/PictureFile.h"
#include "src/DataStructures/RenderTools2d.h"

#include "VekCamCal/VgOrvandineDummyBlobDetector.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <string>

namespace Tam = Tamv6m2p4i30t0;

namespace {

// Where the detector's record has fields of its own, the calibration asks
// for a clear print: a blob at least this many grey levels darker than the
// ring around it, and the code ring read at five radii.
constexpr double kMinBlobContrast = 70.0;
constexpr int kCodeReadRadii = 5;

// The result has its own pixels in both branches, so drawing on it never marks the source image.
cv::Mat toBgr(const cv::Mat& image)
{
    cv::Mat bgr;
    if (image.channels() == 1)
        cv::cvtColor(image, bgr, cv::COLOR_GRAY2BGR);
    else
        bgr = image.clone();
    return bgr;
}

// Goes back to three channels, so coloured marks can still be drawn on the grey picture.
void greyOut(cv::Mat& bgr)
{
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
}

// Two reports closer than this in centre and in both axes are one blob, pixels.
constexpr float kSameBlob = 0.5f;

// Compares the longer axis with the longer and the shorter with the shorter, so an ellipse
// reported with width and height swapped still matches. The angle is not compared, but the ids
// must agree.
bool sameBlob(const Tam::CircularMarker& a, const Tam::CircularMarker& b)
{
    const cv::Size2f sa = a.ellipse.size, sb = b.ellipse.size;
    const float major = std::abs(std::max(sa.width, sa.height) - std::max(sb.width, sb.height));
    const float minor = std::abs(std::min(sa.width, sa.height) - std::min(sb.width, sb.height));
    return a.id == b.id && cv::norm(a.ellipse.center - b.ellipse.center) < kSameBlob && major < kSameBlob &&
           minor < kSameBlob;
}

// Keeps the first report of every blob; the number removed. A blob reported
// twice would stand twice in the grid finder's clusters and break the grid.
int removeDuplicateBlobs(std::vector<Tam::CircularMarker>& markers)
{
    std::vector<Tam::CircularMarker> kept;
    kept.reserve(markers.size());
    for (const Tam::CircularMarker& m : markers)
        if (std::none_of(kept.begin(), kept.end(), [&](const Tam::CircularMarker& k) { return sameBlob(k, m); }))
            kept.push_back(m);
    const int removed = static_cast<int>(markers.size() - kept.size());
    markers = std::move(kept);
    return removed;
}

} // namespace

// Prepares a new image for detection; returns 0, or -1 for an unsupported one. A refusal also
// drops the previous image, so a following detectPattern finds nothing instead of working on old
// pixels.
int Calibration::setImage(const cv::Mat& image)
{
    if (image.empty() || image.depth() != CV_8U || (image.channels() != 1 && image.channels() != 3)) {
        KYR_LOG(5, L" image refused: %d x %d, type %d (8-bit, one or three channels expected)", image.cols,
                image.rows, image.type());
        m_image.release();
        m_imageSize = cv::Size(0, 0);
        return -1;
    }
    cv::Mat grey;
    if (image.channels() == 3)
        cv::extractChannel(image, grey, 1);
    else
        grey = image.clone();
    // Stretches the grey levels to the full range, so the fixed thresholds in blobParams meet
    // similar values in dim and bright images: levels 50 to 150 become 0 to 255.
    cv::normalize(grey, grey, 0, 255, cv::NORM_MINMAX, -1);
    // A separate target is needed because OpenCV's bilateral filter does not work in place.
    cv::Mat filtered;
    cv::bilateralFilter(grey, filtered, 6, 40.0, 40.0);
    m_image = filtered;
    m_imageSize = m_image.size();
    return 0;
}

// Needs a board width of at least 2 and a positive scale, because both enter the divisor of the
// resolution; detectPattern checks them before it calls this.
Tam::VgOrvandineBlobDetector::Params Calibration::blobParams() const
{
    Tam::VgOrvandineBlobDetector::Params p;
    p.thresholdStep = 5;
    p.minThreshold = 20;
    p.maxThreshold = 200;
    // Raised to at least 1 before the cast, since a negative option value would turn into a huge
    // unsigned number.
    p.minRepeatability = static_cast<std::size_t>(std::max(1, pluginOption<int>(L"BlobRepeat")));
    p.minDistBetweenBlobs = static_cast<float>(pluginOption<double>(L"BlobDistCamCal"));
    p.filterByColor = true;
    p.blobColor = 0;
    p.minArea = 50.0f;
    // 1.5 times the area of a 1.5 cm circle at the resolution where the
    // grid's (width - 1) units fill the image width.
    const double pixelsPerMetre = m_image.cols / ((m_boardSize.width - 1) * static_cast<double>(m_boardScale));
    // 7.06858335 is pi times 1.5 squared, an area in square centimetres, and 0.0001 turns it into
    // square metres. For an image 1600 px wide, a board width of 5 and a scale of 0.1, the
    // resolution is 1600 / 0.4 = 4000 px per metre and the limit about 16965 square pixels.
    p.maxArea = static_cast<float>(pixelsPerMetre * pixelsPerMetre * 0.0001 * 7.06858335 * 1.5);
    p.minContrast = kMinBlobContrast;
    p.whiteCircleId = pluginOption<int>(L"WhiteCircleID");
    p.blackCircleId = pluginOption<int>(L"BlackCircleID");
    p.codeReadRadii = kCodeReadRadii;
    return p;
}

// Clears the last result first, so a failure at any step leaves no points of an earlier image.
// Then it finds the blobs in m_image and leaves the grid search to findGridInDetectedMarkers.
bool Calibration::detectPattern()
{
    m_found = false;
    for (CalibrationMarker& m : m_markers[0]) {
        m.current.point = cv::Point2f(FLT_MAX, FLT_MAX);
        // A negative weight marks a marker as not seen; the observation queries and the stereo
        // pairing test for it.
        m.current.weight = -1.f;
    }
    m_detectedMarkers.clear();
    // Without a grid of at least two columns and a positive unit there is no
    // resolution to size the blobs by, and nothing to find.
    if (m_boardSize.width < 2 || m_boardSize.height < 1 || !(m_boardScale > 0.f) || m_image.empty()) {
        KYR_LOG(5, L" no board model or image to detect a pattern in (%d x %d, scale %f, image %d x %d)",
                m_boardSize.width, m_boardSize.height, static_cast<double>(m_boardScale), m_image.cols, m_image.rows);
        // Redrawn on this way out too, so the picture does not show the result of an earlier
        // image.
        drawDetectionResult();
        return false;
    }

    Tam::VgOrvandineBlobDetector(blobParams()).detect(m_image, m_detectedMarkers);
    return findGridInDetectedMarkers();
}

// Does the work of detectPattern for markers that were already found elsewhere: no blob detection
// runs, and the image size only gives the coordinates their frame.
bool Calibration::detectPatternInMarkers(std::vector<Tam::CircularMarker> markers, cv::Size imageSize)
{
    m_found = false;
    for (CalibrationMarker& m : m_markers[0]) {
        m.current.point = cv::Point2f(FLT_MAX, FLT_MAX);
        m.current.weight = -1.f;
    }
    if (m_boardSize.width < 2 || m_boardSize.height < 1 || !(m_boardScale > 0.f) || imageSize.area() <= 0) {
        KYR_LOG(5, L" no board model or image size to find a pattern with (%d x %d, scale %f, image %d x %d)",
                m_boardSize.width, m_boardSize.height, static_cast<double>(m_boardScale), imageSize.width,
                imageSize.height);
        m_detectedMarkers.clear();
        return false;
    }
    // The view keeps a blank image of the size the markers were found in.
    m_image = cv::Mat::zeros(imageSize, CV_8UC1);
    // Kept equal to the size of m_image, as setImage does; the stereo calibration reads it.
    m_imageSize = imageSize;
    m_detectedMarkers = std::move(markers);
    return findGridInDetectedMarkers();
}

// The common end of both detection ways. It expects m_found false, the current points reset, and
// m_image and m_detectedMarkers set. On success it fills the current points and, if a start camera
// is set, the board pose, the camera position and the decision whether grab would skip this view.
bool Calibration::findGridInDetectedMarkers()
{
    if (const int removed = removeDuplicateBlobs(m_detectedMarkers))
        KYR_LOG(5, L" %d blobs reported twice by the detector: the repeats are left out", removed);
    // The printed grid is dark ink on light paper: the detector, searching
    // dark blobs, gives its circles the black-circle id.
    const auto dummy = cv::makePtr<Tam::VgOrvandineDummyBlobDetector>(m_detectedMarkers);
    dummy->setFilterByID(pluginOption<int>(L"BlackCircleID"));
    std::vector<cv::Point2f> centres;
    // The grid finder asks for a blob detector; the dummy, built from the markers at hand, takes
    // that place, so the centres come from those markers and not from a new search in the image.
    m_found = cv::findCirclesGrid(m_image, m_boardSize, centres, cv::CALIB_CB_ASYMMETRIC_GRID | cv::CALIB_CB_CLUSTERING,
                                  dummy);
    std::vector<CalibrationMarker>& grid = m_markers[0];
    // The loop below pairs centre k with marker k, so a count that differs from the board model
    // cannot be used.
    if (m_found && centres.size() != grid.size())
        m_found = false;
    if (!m_found) {
        KYR_LOG(1000, L"pattern not found");
    } else {
        // Cleared here because the movement test below only sets it. Without a start camera that
        // test does not run and no view is skipped.
        m_skipGrab = false;
        // Relies on the class 0 markers standing in the same order in which the grid finder
        // returns its centres.
        for (std::size_t k = 0; k < grid.size(); ++k) {
            grid[k].current.point = centres[k];
            grid[k].current.weight = 1.f;
        }
        if (m_initCamSet) {
            std::vector<cv::Point3f> object;
            std::vector<cv::Point2f> image;
            for (const CalibrationMarker& m : grid) {
                object.push_back(m.position);
                image.push_back(m.current.point);
            }
            // The false makes the solver ignore the old m_rvec and m_tvec, so a poor pose of one
            // image does not carry over to the next.
            cv::solvePnP(object, image, m_cameraMatrix, m_distortionParams, m_rvec, m_tvec, false,
                         cv::SOLVEPNP_ITERATIVE);
            cv::Mat R;
            cv::Rodrigues(m_rvec, R);
            R.convertTo(R, CV_64F);
            m_patternRot = R.clone();
            // Cloned, since the next solve may write into the data of m_tvec.
            m_patternLoc = m_tvec.clone();
            cv::Mat t;
            m_tvec.convertTo(t, CV_64F);
            const cv::Matx33d Rm(R);
            const cv::Vec3d tv(t.ptr<double>()[0], t.ptr<double>()[1], t.ptr<double>()[2]);
            // A board point X lies at R X + t in the camera, so the camera centre, where that is
            // zero, is minus R transposed times t, in board coordinates. With no rotation and t =
            // (0, 0, 2) it is (0, 0, -2).
            m_camPos = -(Rm.t() * tv);
            // Measured from the last grabbed view, not the last image, so slow movement adds up:
            // with a minimum of 0.1 and steps of 0.04 along a line, the third image is far enough
            // away.
            if (cv::norm(m_lastGrabCamPos - m_camPos) < m_minMovement)
                m_skipGrab = true;
        }
    }
    // Comes last because the picture depends on the final m_found and m_skipGrab.
    drawDetectionResult();
    return m_found;
}

void Calibration::drawDetectionResult()
{
    if (m_image.empty()) {
        m_detectionResultImg.release();
        return;
    }
    cv::Mat picture = toBgr(m_image);
    const cv::Scalar red(0, 0, 255);
    for (const Tam::CircularMarker& m : m_detectedMarkers) {
        cv::ellipse(picture, m.ellipse, red, 1, cv::LINE_8);
        const cv::Point2f c = m.correctedCenter();
        // Negative ids are shown as 0; cast to unsigned they would print as huge numbers.
        RenderTools::drawText(picture, RenderTools::intToString(static_cast<unsigned int>(std::max(m.id, 0))),
                              cv::Point(static_cast<int>(std::lround(c.x)), static_cast<int>(std::lround(c.y))),
                              cv::Scalar(122, 201, 67), 1.0, 1);
    }
    if (!m_found) {
        // Takes the colour out of everything drawn so far, labels included; the ellipses are then
        // drawn again so that they alone stay red.
        greyOut(picture);
        for (const Tam::CircularMarker& m : m_detectedMarkers)
            cv::ellipse(picture, m.ellipse, red, 1, cv::LINE_8);
    } else {
        std::vector<MarkerObservation> current;
        // Frame -1 stands for the current image, not yet grabbed.
        getMarkerClassObservationsByFrame(-1, 0, current);
        KYR_LOG(1000, L" draw %d pattern points", static_cast<int>(current.size()));
        cv::Mat corners(static_cast<int>(current.size()), 1, CV_32FC2);
        for (std::size_t k = 0; k < current.size(); ++k)
            corners.at<cv::Vec2f>(static_cast<int>(k)) = cv::Vec2f(current[k].point.x, current[k].point.y);
        cv::drawChessboardCorners(picture, m_boardSize, corners, true);
    }
    // Applied over the finished drawing, so a view that grab would skip appears without any
    // colour.
    if (m_skipGrab)
        greyOut(picture);
    m_detectionResultImg = picture;
}

// Accepts the current image as a view and returns its index, or -1 if no grid was found or the
// camera has moved too little since the last accepted view. Needs a detection run on the current
// image first.
int Calibration::grab()
{
    if (!m_found) {
        KYR_LOG(1000, L"grab refused: no pattern found in the current image");
        return -1;
    }
    if (m_skipGrab) {
        KYR_LOG(1000, L"grab skipped");
        return -1;
    }
    m_lastGrabCamPos = m_camPos;
    const int n = m_numDonePerspectives;
    // Each marker of every class gets one entry per grab, since the queries look observations up
    // by view number. Only class 0 is detected here; the others get a default observation.
    for (auto& [markerClass, markers] : m_markers)
        for (CalibrationMarker& m : markers)
            m.observations.push_back(markerClass == 0 ? m.current : MarkerObservation());
    ++m_numDonePerspectives;
    // The image, the marker list and the view count grow together, so index n means the same view
    // in each.
    m_images.push_back(m_image.clone());
    KYR_LOG(1000, L"grabbed idx %d", n);
    m_viewMarkers.push_back(m_detectedMarkers);
    return n;
}

// Laser images have a list of their own and do not count as views, so their index is independent
// of the view number.
void Calibration::addLaserImg(const cv::Mat& image) { m_laserImgs.push_back(image.clone()); }

// Writes each view with its residuals as lines; prefix "cal_" and view 2 give cal_2.png. A picture
// that cannot be written is logged and the rest still follow.
void Calibration::saveImages(Vek_1_1::String prefix) const
{
    const std::vector<int> params{cv::IMWRITE_PNG_COMPRESSION, 3};
    const std::string stem = prefix.stringAnsi();
    for (int n = 0; n < m_numDonePerspectives; ++n) {
        cv::Mat picture = toBgr(m_images[static_cast<std::size_t>(n)]);
        for (int markerClass : {0, 1}) {
            std::vector<MarkerObservation> observations;
            getMarkerClassObservationsByFrame(n, markerClass, observations);
            for (const MarkerObservation& o : observations) {
                // Residuals are written by the calibration run; before it they are not finite.
                if (!(o.weight > 0.f) || !std::isfinite(o.residual.x) || !std::isfinite(o.residual.y) ||
                    !(std::abs(o.residual.x) < 1e6f && std::abs(o.residual.y) < 1e6f))
                    continue;
                const double length = std::hypot(static_cast<double>(o.residual.x), static_cast<double>(o.residual.y));
                // Colours are in BGR order: green up to 0.05 px, yellow up to 0.1 px, red above.
                const cv::Scalar colour = length <= 0.05 ? cv::Scalar(0, 255, 0)
                                          : length <= 0.1 ? cv::Scalar(0, 255, 255)
                                                          : cv::Scalar(0, 0, 255);
                // Drawn at 100 times its length to be visible: a residual of 0.05 px becomes a
                // line of 5 px.
                const cv::Point2f end = o.point + 100.f * o.residual;
                cv::line(picture, cv::Point(static_cast<int>(std::lround(o.point.x)), static_cast<int>(std::lround(o.point.y))),
                         cv::Point(static_cast<int>(std::lround(end.x)), static_cast<int>(std::lround(end.y))), colour, 2,
                         cv::LINE_AA, 0);
            }
        }
        const std::string file = stem + std::to_string(n) + ".png";
        if (!RenderTools::writePicture(file, picture, params)) KYR_LOG(5, L"The picture %hs could not be written.", file.c_str());
    }
}

// Gives one entry per marker, unseen ones included, so entry j belongs to position j of
// getMarkerClassPts. The return value counts only entries whose weight is not negative and can be
// smaller than out.size(). An unknown class or a frame out of range gives an empty list and 0.
int Calibration::getMarkerClassObservationsByFrame(int frame, int markerClass,
                                                   std::vector<MarkerObservation>& out) const
{
    out.clear();
    // Looks the class up with find, because operator[] would insert a missing class and is not
    // available in a const method.
    const auto it = m_markers.find(markerClass);
    if (it == m_markers.end() || it->second.empty())
        return 0;
    if (frame < -1 || frame >= m_numDonePerspectives) {
        KYR_LOG(1000, L"Invalid access to frame %d", frame);
        return 0;
    }
    int valid = 0;
    for (const CalibrationMarker& m : it->second) {
        // A class set after views were taken has no observations of them.
        const MarkerObservation o = frame == -1 ? m.current
                                    : static_cast<std::size_t>(frame) < m.observations.size()
                                        ? m.observations[static_cast<std::size_t>(frame)]
                                        : MarkerObservation();
        out.push_back(o);
        valid += !(o.weight < 0.f);
    }
    return valid;
}

// Joins the lists of all classes in the order of m_markers; part is emptied by each call, so
// nothing is added twice.
int Calibration::getAllObservationsByFrame(int frame, std::vector<MarkerObservation>& out) const
{
    out.clear();
    int valid = 0;
    std::vector<MarkerObservation> part;
    for (const auto& [markerClass, markers] : m_markers) {
        valid += getMarkerClassObservationsByFrame(frame, markerClass, part);
        out.insert(out.end(), part.begin(), part.end());
    }
    return valid;
}

// Not const because operator[] adds an empty class when the number is unknown; the result is then
// an empty list and 0.
int Calibration::getMarkerClassPts(int markerClass, std::vector<cv::Point3f>& out)
{
    out.clear();
    for (const CalibrationMarker& m : m_markers[markerClass])
        out.push_back(m.position);
    return static_cast<int>(out.size());
}

// Frame -1 gives the pose of the current detection, other frames the stored pose of that view.
// Returns 1, or -1 with rvec and tvec untouched when no pose is stored. The clones keep callers
// from changing the stored poses.
int Calibration::getPose(int frame, cv::Mat& rvec, cv::Mat& tvec) const
{
    if (frame == -1) {
        rvec = m_rvec.clone();
        tvec = m_tvec.clone();
        return 1;
    }
    if (frame >= 0 && static_cast<std::size_t>(frame) < m_rvecs.size() &&
        static_cast<std::size_t>(frame) < m_tvecs.size()) {
        rvec = m_rvecs[static_cast<std::size_t>(frame)].clone();
        tvec = m_tvecs[static_cast<std::size_t>(frame)].clone();
        return 1;
    }
    KYR_LOG(1000, L" access invalid rvec/tvec at fr %d", frame);
    return -1;
}

int Calibration::getNumRequiredPerspectives() const { return pluginOption<int>(L"NumCalibrationImages"); }

// Sets the camera used to solve the board pose of each detected grid. A matrix that is not 3x3 is
// refused and an earlier start camera stays in force.
void Calibration::setInitCam(cv::Mat cameraMatrix, cv::Mat distortionParams)
{
    if (cameraMatrix.rows != 3 || cameraMatrix.cols != 3) {
        KYR_LOG(1, L" cal set init refused: the camera matrix is %d x %d", cameraMatrix.rows, cameraMatrix.cols);
        return;
    }
    // Stored as 64-bit whatever the input depth, because the elements are read as double below.
    cameraMatrix.convertTo(m_cameraMatrix, CV_64F);
    distortionParams.convertTo(m_distortionParams, CV_64F);
    KYR_LOG(1000, L" cal set init %f %f", m_cameraMatrix.at<double>(0, 0),
            m_distortionParams.total() > 2 ? m_distortionParams.ptr<double>()[2] : 0.0);
    // From here on, detection also computes the pose and grab can skip views for too little
    // movement.
    m_initCamSet = true;
}
