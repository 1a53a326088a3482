// The fit solves the normal equations of the bilinear data term plus a
// bending penalty (second differences along rows and columns) and a tiny
// ridge term, one sparse Cholesky factorisation for both components.
#include "VekCamCal/TableBasedDistortionCorrection.h"

#include "DurableFile/DurableFile.h"

#include <Eigen/Sparse>
#include <Eigen/SparseCholesky>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace Tamv6m2p4i30t0 {

namespace {

using Grid = TableBasedDistortionCorrection::Grid;

// Relative to a pair's weight: the bending penalty and the ridge term.
constexpr double kBending = 1e-3;
// Gives the matrix a positive diagonal even at nodes that no data reaches, and pulls what is
// otherwise undetermined towards zero.
constexpr double kRidge = 1e-9;

// x and y are the image size, z the nodes per row; two are needed since the spacing divides by z -
// 1.
bool validGrid(const Grid& g) { return g.z >= 2 && g.x >= 1 && g.y >= 1; }

// Puts the first and last node on the first and last pixel column: a width of 1281 with 5 nodes
// gives 1280 / 4 = 320. A one-pixel width falls back to 1, as the spacing is later a divisor.
double spacingOf(const Grid& g) { return g.x > 1 ? (g.x - 1.0) / (g.z - 1.0) : 1.0; }

int rowsOf(const Grid& g)
{
    if (!validGrid(g))
        return 0;
    const double s = spacingOf(g);
    // Rounded up so that the last row reaches the lower image edge or passes it. With spacing 320,
    // height 961 gives 3 + 1 = 4 rows and height 1000 gives 4 + 1 = 5. The small subtraction keeps
    // rounding noise from adding a row.
    return static_cast<int>(std::ceil((g.y - 1.0) / s - 1e-9)) + 1;
}

// The four nodes around a pixel and their bilinear weights.
struct Stencil {
    // Order: upper left, upper right, lower left, lower right; the weights follow it.
    int index[4];
    double weight[4];
};

Stencil stencilAt(const Grid& g, double s, int rows, cv::Point2d p)
{
    const int cols = static_cast<int>(g.z);
    // Pixels outside the grid take the value at its border. Coordinates must be finite, which both
    // callers check, because a NaN would survive the clamp and reach the integer cast.
    const double u = std::clamp(p.x / s, 0.0, cols - 1.0);
    const double v = std::clamp(p.y / s, 0.0, rows - 1.0);
    // Limited to the last cell, so the right border gets fraction 1 there instead of an index past
    // the row. With spacing 320, 5 columns and 4 rows, pixel (400, 160) gives u = 1.25, v = 0.5,
    // nodes 1, 2, 6, 7 and weights 0.375, 0.125, 0.375, 0.125.
    const int i = std::min(static_cast<int>(u), cols - 2);
    const int j = std::min(static_cast<int>(v), std::max(rows - 2, 0));
    const double fu = u - i, fv = rows > 1 ? v - j : 0.0;
    // With a single row, both node pairs are the same and the lower weights are zero.
    const int j1 = rows > 1 ? j + 1 : j;
    return {{j * cols + i, j * cols + i + 1, j1 * cols + i, j1 * cols + i + 1},
            {(1 - fu) * (1 - fv), fu * (1 - fv), (1 - fu) * fv, fu * fv}};
}

template <class P>
void applyAll(const TableBasedDistortionCorrection& t, const std::vector<P>& in, std::vector<P>& out, bool remove)
{
    // Collected separately, so in and out may be the same vector.
    std::vector<P> result(in.size());
    for (std::size_t k = 0; k < in.size(); ++k) {
        const cv::Point2d p(in[k].x, in[k].y);
        cv::Point2d q = p;
        if (!remove) {
            q = p + t.correctionAt(p);
        } else {
            // Solves q + correction(q) = p by fixed-point iteration, since the table is indexed by
            // the undistorted position. With a constant correction of (2, 0), p = (100, 50) gives
            // (98, 50), and the next step is zero and ends the loop. It converges when the
            // correction changes more slowly than the position.
            for (int it = 0; it < 50; ++it) {
                const cv::Point2d next = p - t.correctionAt(q);
                const double step = cv::norm(next - q);
                q = next;
                // Written negated so that a NaN step ends the loop as well.
                if (!(step > 1e-12))
                    break;
            }
        }
        result[k] = P(static_cast<decltype(P::x)>(q.x), static_cast<decltype(P::y)>(q.y));
    }
    out.swap(result);
}

} // namespace

TableBasedDistortionCorrection::TableBasedDistortionCorrection(const Grid& gridParams, std::vector<Value> values)
    : m_grid(gridParams), m_values(std::move(values))
{
    // No values means a neutral table, for which the grid is not checked.
    if (m_values.empty())
        return;
    if (!validGrid(m_grid))
        throw std::invalid_argument("table correction: the grid needs an image size and at least 2 points per row");
    // correctionAt indexes the values without a bounds check and relies on this count.
    if (m_values.size() != static_cast<std::size_t>(m_grid.z) * static_cast<std::size_t>(rowsOf(m_grid)))
        throw std::invalid_argument("table correction: the value count does not match the grid");
}

double TableBasedDistortionCorrection::spacing() const { return spacingOf(m_grid); }

int TableBasedDistortionCorrection::rows() const { return rowsOf(m_grid); }

bool TableBasedDistortionCorrection::writeUndistortionData(const std::string& path) const
{
    // The text is made whole first and then replaces the file (the durable writer).
    std::string text;
    char line[512];
    // A neutral table is written as a header line alone, with a row count of 0.
    const int nodeRows = m_values.empty() ? 0 : rows();
    std::snprintf(line, sizeof line, "%u,%u,%u,%d\n", m_grid.x, m_grid.y, m_grid.z, nodeRows);
    text += line;
    const double s = spacing();
    const int cols = static_cast<int>(m_grid.z);
    for (int j = 0; j < nodeRows; ++j)
        for (int i = 0; i < cols; ++i) {
            const Value& v = m_values[static_cast<std::size_t>(j * cols + i)];
            // One line per node, row by row: its pixel position, then its correction.
            std::snprintf(line, sizeof line, "%.6f,%.6f,%.9g,%.9g\n", i * s, j * s, v.x, v.y);
            text += line;
        }
    return durable::writeText(path, text);
}

cv::Point2d TableBasedDistortionCorrection::correctionAt(cv::Point2d pixel) const
{
    // With a zero correction, non-finite points pass through applyAll unchanged.
    if (m_values.empty() || !std::isfinite(pixel.x) || !std::isfinite(pixel.y))
        return {0, 0};
    const Stencil st = stencilAt(m_grid, spacing(), rows(), pixel);
    cv::Point2d c(0, 0);
    for (int n = 0; n < 4; ++n) {
        const Value& v = m_values[static_cast<std::size_t>(st.index[n])];
        c += st.weight[n] * cv::Point2d(v.x, v.y);
    }
    return c;
}

void TableBasedDistortionCorrection::distortPoints(const std::vector<cv::Point2f>& in,
                                                   std::vector<cv::Point2f>& out) const
{
    applyAll(*this, in, out, false);
}

void TableBasedDistortionCorrection::distortPoints(const std::vector<cv::Point2d>& in,
                                                   std::vector<cv::Point2d>& out) const
{
    applyAll(*this, in, out, false);
}

void TableBasedDistortionCorrection::undistortPoints(const std::vector<cv::Point2f>& in,
                                                     std::vector<cv::Point2f>& out) const
{
    applyAll(*this, in, out, true);
}

void TableBasedDistortionCorrection::undistortPoints(const std::vector<cv::Point2d>& in,
                                                     std::vector<cv::Point2d>& out) const
{
    applyAll(*this, in, out, true);
}

// Finds node values whose bilinear interpolation at each pair's first point approximates its
// second, the residual. Excluded entries are indices into pairs.
TableBasedDistortionCorrection TableBasedDistortionCorrection::matrixBasedFit(
    const std::vector<std::pair<cv::Point2f, cv::Point2f>>& pairs, const Grid& gridParams, double weight,
    const std::set<std::size_t>* excluded)
{
    if (!validGrid(gridParams))
        throw std::invalid_argument("table fit: the grid needs an image size and at least 2 points per row");
    const int cols = static_cast<int>(gridParams.z), rows = rowsOf(gridParams);
    const int n = cols * rows;
    const double s = spacingOf(gridParams);
    // A weight that is not finite and positive counts as 1.
    const double w = std::isfinite(weight) && weight > 0.0 ? weight : 1.0;

    std::vector<Eigen::Triplet<double>> entries;
    Eigen::VectorXd bx = Eigen::VectorXd::Zero(n), by = Eigen::VectorXd::Zero(n);
    std::size_t used = 0;
    for (std::size_t k = 0; k < pairs.size(); ++k) {
        const auto& [point, residual] = pairs[k];
        if ((excluded && excluded->count(k)) || !std::isfinite(point.x) || !std::isfinite(point.y) ||
            !std::isfinite(residual.x) || !std::isfinite(residual.y))
            continue;
        const Stencil st = stencilAt(gridParams, s, rows, cv::Point2d(point.x, point.y));
        for (int a = 0; a < 4; ++a) {
            // Each pair adds to the right-hand side at its four nodes and, below, to the 4x4 block
            // of matrix entries linking them.
            bx[st.index[a]] += w * st.weight[a] * residual.x;
            by[st.index[a]] += w * st.weight[a] * residual.y;
            for (int b = 0; b < 4; ++b)
                entries.emplace_back(st.index[a], st.index[b], w * st.weight[a] * st.weight[b]);
        }
        ++used;
    }
    // Also guards the regularisation below, which scales with the used count and would nearly
    // vanish at zero.
    if (used == 0)
        return TableBasedDistortionCorrection(gridParams, {});

    // Bending: (v[a] - 2 v[b] + v[c])^2 along rows and columns, scaled by
    // the mean data weight per node so that it stays faint whatever the count.
    const double bend = kBending * w * static_cast<double>(used) / n;
    const auto addBend = [&](int a, int b, int c) {
        const int idx[3] = {a, b, c};
        const double coef[3] = {1.0, -2.0, 1.0};
        // Expands the square into the products of 1, -2, 1. Node values 1, 2, 3 cost nothing,
        // while 1, 2, 5 cost bend * (1 - 4 + 5)^2 = 4 * bend, so linear trends are not penalised.
        for (int p = 0; p < 3; ++p)
            for (int q = 0; q < 3; ++q)
                entries.emplace_back(idx[p], idx[q], bend * coef[p] * coef[q]);
    };
    // Only nodes with a neighbour on both sides are a middle; a grid with two columns gets no
    // penalty along rows.
    for (int j = 0; j < rows; ++j)
        for (int i = 1; i + 1 < cols; ++i)
            addBend(j * cols + i - 1, j * cols + i, j * cols + i + 1);
    for (int i = 0; i < cols; ++i)
        for (int j = 1; j + 1 < rows; ++j)
            addBend((j - 1) * cols + i, j * cols + i, (j + 1) * cols + i);
    for (int i = 0; i < n; ++i)
        entries.emplace_back(i, i, kRidge * w * static_cast<double>(used) / n + 1e-12);

    Eigen::SparseMatrix<double> A(n, n);
    // Triplets with the same position are summed, which is what lets the loops above simply
    // append.
    A.setFromTriplets(entries.begin(), entries.end());
    Eigen::SimplicialLDLT<Eigen::SparseMatrix<double>> solver(A);
    // A failed factorisation yields a neutral table, just as having no usable pairs does.
    if (solver.info() != Eigen::Success)
        return TableBasedDistortionCorrection(gridParams, {});
    // The matrix depends on positions and weights but not on residuals, so one factorisation
    // serves both components.
    const Eigen::VectorXd x = solver.solve(bx), y = solver.solve(by);
    std::vector<Value> values(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        values[static_cast<std::size_t>(i)] = Value(x[i], y[i]);
    return TableBasedDistortionCorrection(gridParams, std::move(values));
}

std::vector<std::vector<cv::Point2f>> TableBasedDistortionCorrection::getDistortionCorrection() const
{
    std::vector<std::vector<cv::Point2f>> out;
    if (m_values.empty())
        return out;
    const int cols = static_cast<int>(m_grid.z);
    for (int j = 0; j < rows(); ++j) {
        std::vector<cv::Point2f>& row = out.emplace_back();
        for (int i = 0; i < cols; ++i) {
            const Value& v = m_values[static_cast<std::size_t>(j * cols + i)];
            row.emplace_back(static_cast<float>(v.x), static_cast<float>(v.y));
        }
    }
    return out;
}

// The sum lives on the left operand's grid, so the order of operands matters when the grids
// differ. If the left side has no valid grid, the right one is returned as it is.
TableBasedDistortionCorrection TableBasedDistortionCorrection::operator+(
    const TableBasedDistortionCorrection& other) const
{
    if (!validGrid(m_grid))
        return other;
    if (other.isNeutral())
        return *this;
    const int cols = static_cast<int>(m_grid.z), rowCount = rows();
    std::vector<Value> values = m_values;
    // The left table may have a grid but no values; this gives it its full node count before the
    // loop indexes it.
    values.resize(static_cast<std::size_t>(cols) * static_cast<std::size_t>(rowCount));
    const bool sameGrid = other.m_grid == m_grid;
    const double s = spacing();
    for (int j = 0; j < rowCount; ++j)
        for (int i = 0; i < cols; ++i) {
            const std::size_t k = static_cast<std::size_t>(j * cols + i);
            // Equal grids add node by node. Otherwise the other table is interpolated at this
            // grid's node positions, which loses any detail it has between them.
            const cv::Point2d add = sameGrid ? cv::Point2d(other.m_values[k].x, other.m_values[k].y)
                                             : other.correctionAt(cv::Point2d(i * s, j * s));
            values[k] = Value(values[k].x + add.x, values[k].y + add.y);
        }
    return TableBasedDistortionCorrection(m_grid, std::move(values));
}

} // namespace Tamv6m2p4i30t0
