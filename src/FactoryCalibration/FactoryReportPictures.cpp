/*
 * Turns reprojection errors into a residual plot and lists it in the report. The residuals come
 * either from a sequence's projected observations or from parsed error text, and both ways yield
 * the same list of image position and error vector. The picture function takes such a list,
 * settles the image size, draws the field and returns the answer of ReportPictures::add.
 */
#include "src/FactoryCalibration/FactoryReportPictures.h"

#include "src/Calibration/ReportPictures.h"
#include "src/Calibration/VgOrvandineErrVis.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace Tam = Tamv6m2p4i30t0;

namespace FactoryReportPictures {

std::vector<ReportPlots::Residual> sequenceResiduals(const Tam::Sequence& sequence, const Tam::CameraSensor& sensor,
                                                     unsigned camera)
{
    std::vector<ReportPlots::Residual> out;
    for (const ErrVis::ProjectedObservation& o : ErrVis::projectedObservations(sequence, sensor, camera))
        out.push_back({cv::Point2d(o.measured), cv::Point2d(o.measured - o.projected)});
    return out;
}

std::vector<ReportPlots::Residual> residualsFromErrorLines(const std::string& lines)
{
    std::vector<ReportPlots::Residual> out;
    std::istringstream in(lines);
    for (std::string line; std::getline(in, line);) {
        std::istringstream words(line);
        std::string w;
        // NAN marks a value the line has not given, so a line lacking one of the three keywords
        // fails the isfinite test and is dropped.
        double ex = NAN, ey = NAN, mx = NAN, my = NAN;
        // Keywords may come in any order and other words are skipped: "errX 0.2 errY -0.1 meaXY
        // 640 512" gives position (640, 512) and error (0.2, -0.1).
        while (words >> w) {
            if (w == "errX") words >> ex;
            else if (w == "errY") words >> ey;
            else if (w == "meaXY") words >> mx >> my;
        }
        if (std::isfinite(ex) && std::isfinite(ey) && std::isfinite(mx) && std::isfinite(my))
            out.push_back({{mx, my}, {ex, ey}});
    }
    return out;
}

bool addResidualPicture(Tam::AttrContainer& report, const std::filesystem::path& folder, int channel,
                        const std::string& name, const cv::Size& imageSize,
                        const std::vector<ReportPlots::Residual>& residuals)
{
    cv::Size size = imageSize;
    if (size.width <= 0 || size.height <= 0) {
        // The image the residuals lie in, when the camera does not say.
        size = cv::Size(1, 1);
        // A residual at x = 639.4 lies in column 639, so the width must be at least 640.
        for (const auto& r : residuals)
            size = cv::Size(std::max(size.width, static_cast<int>(r.at.x) + 1), std::max(size.height, static_cast<int>(r.at.y) + 1));
    }
    const cv::Mat picture = ReportPlots::residualField(size, residuals, 0.0,
                                                       name + ": reprojection residuals", "px");
    // Channel 20 gives the key "residuals20" and the file "residuals20.png"; the key is plain
    // ASCII, so widening it character by character is exact.
    const std::string key = "residuals" + std::to_string(channel);
    return ReportPictures::add(report, std::wstring(key.begin(), key.end()), folder, key + ".png", picture);
}

} // namespace FactoryReportPictures
