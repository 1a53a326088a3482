#include "sim/calibration/DoePattern.h"

#include "sim/calibration/YamlOut.h"
#include "sim/world/Random.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <vector>

#include <opencv2/core/persistence.hpp>

namespace sim {

namespace {

// The field the beams fill (pixels) and, per size, the bright lattice's
// ellipse (semi-axes) and the dim beams' minimum spacing.
constexpr double kFieldWidth = 1300.0;
constexpr double kFieldHeight = 1040.0;

struct SizeRecipe {
    int beams;
    double latticeA, latticeB;
    double minSpacing;
};

SizeRecipe recipe(DoeConfig::Size size)
{
    if (size == DoeConfig::Size::Reduced)
        return {DoePattern::kReducedBeams, 160.0, 128.0, 20.0};
    return {DoePattern::kFullBeams, 523.0, 418.0, 8.0};
}

// A uniform double in [0, 1) from the n-th draw of a seed.
double uniform(std::uint64_t seed, std::int64_t n, int axis)
{
    return static_cast<double>(hashKey(seed, n, axis) >> 11) * 0x1.0p-53;
}

// Beams placed so far on cells of the spacing's size: a new beam needs only
// the 5 x 5 cells around it checked.
class Spacing {
public:
    explicit Spacing(double spacing)
        : m_cell(spacing), m_squared(spacing * spacing),
          m_cols(static_cast<int>(kFieldWidth / m_cell) + 3), m_rows(static_cast<int>(kFieldHeight / m_cell) + 3),
          m_cells(static_cast<std::size_t>(m_cols * m_rows))
    {
    }

    bool free(cv::Point2d p) const
    {
        const int cx = col(p.x), cy = row(p.y);
        for (int y = std::max(0, cy - 1); y <= std::min(m_rows - 1, cy + 1); ++y)
            for (int x = std::max(0, cx - 1); x <= std::min(m_cols - 1, cx + 1); ++x)
                for (const cv::Point2d& q : m_cells[static_cast<std::size_t>(y * m_cols + x)]) {
                    const cv::Point2d d = q - p;
                    if (d.dot(d) < m_squared)
                        return false;
                }
        return true;
    }
    void add(cv::Point2d p) { m_cells[static_cast<std::size_t>(row(p.y) * m_cols + col(p.x))].push_back(p); }

private:
    int col(double x) const { return std::clamp(static_cast<int>((x + kFieldWidth / 2) / m_cell) + 1, 0, m_cols - 1); }
    int row(double y) const { return std::clamp(static_cast<int>((y + kFieldHeight / 2) / m_cell) + 1, 0, m_rows - 1); }

    double m_cell, m_squared;
    int m_cols, m_rows;
    std::vector<std::vector<cv::Point2d>> m_cells;
};

struct Beam {
    cv::Point2d p;
    bool bright;
};

} // namespace

int DoePattern::brightCount() const
{
    int n = 0;
    for (int k = 0; k < size(); ++k)
        n += isBright(k) ? 1 : 0;
    return n;
}

DoePattern makeDoePattern(const DoeConfig& config)
{
    const SizeRecipe r = recipe(config.size);
    Spacing spacing(r.minSpacing);
    std::vector<Beam> beams;
    beams.reserve(static_cast<std::size_t>(r.beams));

    // The bright lattice inside its ellipse; it is point-symmetric by itself.
    const double turn = DoePattern::kLatticeTurnDeg * std::numbers::pi / 180.0;
    const cv::Point2d u(std::cos(turn), -std::sin(turn)), v(std::sin(turn), std::cos(turn));
    const int reach = static_cast<int>(std::ceil(r.latticeA / DoePattern::kLatticePitch)) + 1;
    for (int j = -reach; j <= reach; ++j)
        for (int i = -reach; i <= reach; ++i) {
            const cv::Point2d p = (u * i + v * j) * DoePattern::kLatticePitch;
            if ((p.x / r.latticeA) * (p.x / r.latticeA) + (p.y / r.latticeB) * (p.y / r.latticeB) > 1.0)
                continue;
            beams.push_back({p, true});
            spacing.add(p);
        }

    // Dim beams in opposite pairs, thrown at random (rejected when too close).
    const long attempts = 400L * r.beams;
    for (long n = 0; n < attempts && static_cast<int>(beams.size()) < r.beams; ++n) {
        const cv::Point2d p((uniform(config.seed, n, 0) - 0.5) * kFieldWidth,
                            (uniform(config.seed, n, 1) - 0.5) * kFieldHeight);
        if (2.0 * std::hypot(p.x, p.y) < r.minSpacing || !spacing.free(p) || !spacing.free(-p))
            continue;
        beams.push_back({p, false});
        beams.push_back({-p, false});
        spacing.add(p);
        spacing.add(-p);
    }
    if (static_cast<int>(beams.size()) != r.beams)
        throw std::runtime_error("the DOE field holds only " + std::to_string(beams.size()) + " of " +
                                 std::to_string(r.beams) + " beams");

    // Row order (y, then x): negating a position reverses this order exactly,
    // so beam k and beam N - 1 - k are opposite and the centre is in the middle.
    std::sort(beams.begin(), beams.end(), [](const Beam& a, const Beam& b) {
        return a.p.y != b.p.y ? a.p.y < b.p.y : a.p.x < b.p.x;
    });
    DoePattern pattern;
    pattern.minSpacing = r.minSpacing;
    pattern.design.create(r.beams, 4, CV_64F);
    for (int k = 0; k < r.beams; ++k) {
        const Beam& b = beams[static_cast<std::size_t>(k)];
        pattern.design.at<double>(k, 0) = b.bright ? 1.0 : 0.0;
        pattern.design.at<double>(k, 1) = b.p.x;
        pattern.design.at<double>(k, 2) = b.p.y;
        pattern.design.at<double>(k, 3) = DoePattern::kFocal;
    }
    return pattern;
}

void DoePattern::writeDoeFile(const std::string& path) const
{
    cv::Mat doe(size(), 4, CV_64F);
    for (int k = 0; k < size(); ++k) {
        doe.at<double>(k, 0) = isBright(k) ? 1.0 : 0.0;
        doe.at<double>(k, 1) = position(k).x / kFocal;
        doe.at<double>(k, 2) = -position(k).y / kFocal;
        doe.at<double>(k, 3) = 1.0;
    }
    cv::FileStorage fs;
    openYamlForWriting(fs, path, "DOE file");
    fs << "doe" << doe;
}

} // namespace sim
