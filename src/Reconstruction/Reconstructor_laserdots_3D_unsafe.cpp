// Plausibility tests on the latest triangulation; each ORs its bit into the
// per-point flag word.
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "src/Reconstruction/Reconstructor_laserdots_3D.h"
#include "src/Reconstruction/laserdot_detector_2d.h"

namespace {

bool usable(const std::vector<cv::Point3f>& points, const std::vector<std::int32_t>& flags)
{
    // Index i must mean the same point in points, flags and usedCorrespondences, so a flag vector
    // that has not been sized to the points makes the tests return 0 and stay untouched.
    return !points.empty() && flags.size() == points.size();
}

} // namespace

int Reconstructor_laserdots_3D::markUnsafeByPeakValue(std::vector<std::int32_t>& flags, DotValues values0,
                                                      DotValues values1) const
{
    if (!usable(points, flags))
        return 0;
    int marked = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const triple_correspondence_type& t = triples[usedCorrespondences[i]];
        // Dots without a value cannot be compared and stay unmarked; with an empty value list the
        // test marks nothing.
        if (t.idx0 >= static_cast<int>(values0.size()) || t.idx1 >= static_cast<int>(values1.size()))
            continue;
        const float ratio = values0[t.idx0][0] / values1[t.idx1][0];
        // Written as a negated range so that a ratio that is not a number (0 / 0) is marked too.
        // Values 30 and 70 give 0.43 and are marked, 40 and 70 give 0.57 and pass.
        if (!(ratio >= 0.5f && ratio <= 2.0f)) {
            // ORed in, so bits set by other tests survive; the count therefore includes points
            // that were already flagged.
            flags[i] |= kUnsafe;
            ++marked;
        }
    }
    return marked;
}

int Reconstructor_laserdots_3D::markUnsafeByRadius(std::vector<std::int32_t>& flags)
{
    if (!usable(points, flags))
        return 0;
    std::vector<cv::Vec4f> errors;
    getProjectionError(errors, 2);
    if (errors.size() != points.size())
        return 0;
    double rMax = 0.0;
    for (const cv::Vec4f& e : errors)
        rMax = std::max(rMax, std::hypot(static_cast<double>(e[0]), static_cast<double>(e[1])));
    // The limit scales with the largest radius found but never drops below 250: with a factor of
    // 0.8, rMax 400 gives 320, while rMax 300 gives 240 and is raised to 250. A factor of 1 or
    // more marks nothing.
    const double r = std::max(m_settings.projectorRadiusFactor * rMax, 250.0);
    int marked = 0;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (std::hypot(static_cast<double>(errors[i][0]), static_cast<double>(errors[i][1])) > r) {
            flags[i] |= kUnsafe;
            ++marked;
        }
    }
    return marked;
}

int Reconstructor_laserdots_3D::markUnsafeByCredibility(std::vector<std::int32_t>& flags) const
{
    if (!usable(points, flags))
        return 0;
    int marked = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // resolveAmbiguities leaves 1 only where none of the triple's points was ever shared. A
        // triple that became unique after others were removed carries -1, so it is marked here
        // although it was kept as good.
        if (triples[usedCorrespondences[i]].valid < 1) {
            flags[i] |= kUnsafe;
            ++marked;
        }
    }
    return marked;
}

int Reconstructor_laserdots_3D::markUnsafeByAggressiveBrightOnly(std::vector<std::int32_t>& flags) const
{
    if (!usable(points, flags))
        return 0;
    int marked = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int beam = triples[usedCorrespondences[i]].idx2;
        // The range test must come first, as at() needs an existing row; a beam index outside the
        // table leaves the point unmarked.
        if (beam >= 0 && beam < laserBeams.rows && laserBeams.at<double>(beam, 0) < 0.5) {
            flags[i] |= kUnsafe;
            ++marked;
        }
    }
    return marked;
}

int Reconstructor_laserdots_3D::markUnsafeByPatchComparison(std::vector<std::int32_t>& flags, const cv::Mat& image0,
                                                            const cv::Mat& image1) const
{
    if (!usable(points, flags) || image0.empty() || image1.empty())
        return 0;
    int marked = 0;
    cv::Mat a15, a9, b9, score, shift;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const triple_correspondence_type& t = triples[usedCorrespondences[i]];
        const cv::Point2f p0 = views[0].coordinates[t.idx0];
        const cv::Point2f p1 = views[1].coordinates[t.idx1];
        cv::getRectSubPix(image0, cv::Size(15, 15), p0, a15);
        cv::getRectSubPix(image0, cv::Size(9, 9), p0, a9);
        cv::getRectSubPix(image1, cv::Size(9, 9), p1, b9);
        // Equal patch sizes give a single score, the similarity without any shift.
        cv::matchTemplate(a9, b9, score, cv::TM_CCOEFF_NORMED);
        const double s = score.at<float>(0, 0);
        // Sliding 9x9 over 15x15 gives a 7x7 map, whose centre (3, 3) means no displacement.
        cv::matchTemplate(a15, b9, shift, cv::TM_CCOEFF_NORMED);
        cv::Point m;
        cv::minMaxLoc(shift, nullptr, nullptr, nullptr, &m);
        cv::Point2d refined(m);
        // A rejected fit keeps the whole-pixel peak, so the offset is then either 0 or at least 1.
        const DotPeakFit fit = laserdot_detector_2d::fitDotPeak(shift, m, 5);
        if (!fit.rejected())
            refined = cv::Point2d(fit.x, fit.y);
        const double offset = std::hypot(refined.x - 3.0, refined.y - 3.0);
        // Both signs are needed: a peak at (3.4, 3.0) is 0.4 off, yet the point passes if the
        // unshifted score reaches 0.8.
        if (offset > 0.3 && s < 0.8) {
            flags[i] |= kUnsafe;
            ++marked;
        }
    }
    return marked;
}

int Reconstructor_laserdots_3D::markUnsafeByProjectionError(std::vector<std::int32_t>& flags) const
{
    if (!usable(points, flags))
        return 0;
    // All three sensors are checked before any projection, so the test runs on all views or not at
    // all.
    for (int v = 0; v < 3; ++v)
        if (!views[v].sensor)
            return 0;
    std::array<std::vector<cv::Point2f>, 3> projected;
    for (int v = 0; v < 3; ++v)
        views[v].sensor->projectPoints(points, projected[v], true, false);
    // Limits are squared to match squared(), which saves the roots: a limit of 2 becomes 4, and an
    // error of (1.5, 1.5) gives 4.5 and exceeds it.
    const float tp = static_cast<float>(m_settings.markUnsafeProjectionErrorProj * m_settings.markUnsafeProjectionErrorProj);
    const float tc = static_cast<float>(m_settings.markUnsafeProjectionErrorCams * m_settings.markUnsafeProjectionErrorCams);
    auto squared = [](cv::Point2f d) { return d.x * d.x + d.y * d.y; };
    int marked = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const triple_correspondence_type& t = triples[usedCorrespondences[i]];
        const float e2 = squared(projected[2][i] - views[2].coordinates[t.idx2]);
        const float e0 = squared(projected[0][i] - views[0].coordinates[t.idx0]);
        const float e1 = squared(projected[1][i] - views[1].coordinates[t.idx1]);
        if (e2 > tp || e0 > tc || e1 > tc) {
            flags[i] |= kUnsafe;
            ++marked;
        }
    }
    return marked;
}

int Reconstructor_laserdots_3D::markPlanarByNeigbourAnalysis(std::vector<std::int32_t>& flags) const
{
    if (!usable(points, flags))
        return 0;
    const float dMax = static_cast<float>(m_settings.projectorNeighborDistance);
    std::vector<char> hasNeighbour(points.size(), 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Already confirmed as the neighbour of an earlier point, since a close pair confirms both
        // its ends.
        if (hasNeighbour[i])
            continue;
        const int beam = triples[usedCorrespondences[i]].idx2;
        if (beam < 0 || beam >= static_cast<int>(beamNeighbours.size()))
            continue;
        for (const std::int32_t nb : beamNeighbours[beam]) {
            // Neighbouring beams are turned into point indices; -1 stands for a beam without a
            // point.
            const int j = nb < static_cast<int>(beamToPoint.size()) ? beamToPoint[nb] : -1;
            if (j >= 0 && cv::norm(points[i] - points[j]) <= dMax) {
                hasNeighbour[i] = 1;
                hasNeighbour[j] = 1;
            }
        }
    }
    int marked = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Isolated points get a bit of their own instead of kUnsafe, so callers can tell the two
        // apart.
        if (!hasNeighbour[i]) {
            flags[i] |= kNoNeighbour;
            ++marked;
        }
    }
    return marked;
}
