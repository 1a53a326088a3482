/*
 * Copies points of a scan walk into matrices or a list, and writes colours back into the point
 * records. Each matrix visitor uses its running count as the row index, so a collecting walk and a
 * later writing walk match only by point order. The count advances for each visited point, even
 * when nothing is stored or written.
 */
#include "src/ScanPoints/ScanPointVisitors.h"

#include <algorithm>

namespace Tamv6m2p4i30t0 {

// Each initialiser clamps n itself because m_capacity is declared last and is not yet set when the
// matrices are built.
FillPositionFlags::FillPositionFlags(int n)
    : ScanPtVisitor(0, -1), m_positions(std::max(n, 0), 3, CV_32F), m_flags(std::max(n, 0), 1, CV_8U),
      m_capacity(std::max(n, 0))
{
}

int FillPositionFlags::visit(const ScanPoint& point)
{
    if (m_count < m_capacity) {
        float* row = m_positions.ptr<float>(m_count);
        row[0] = point.x;
        row[1] = point.y;
        row[2] = point.z;
        m_flags.at<std::uint8_t>(m_count) = point.flags;
    }
    ++m_count;
    return 0;
}

FillPositionFlagsColor::FillPositionFlagsColor(int n)
    : FillPositionFlags(n), m_colors(std::max(n, 0), 6, CV_8U), m_values(std::max(n, 0), 1, CV_32F)
{
}

int FillPositionFlagsColor::visit(const ScanPoint& point)
{
    // The colours go first because the base visit advances m_count, which would shift them by one
    // row.
    if (m_count < m_capacity) {
        std::uint8_t* row = m_colors.ptr<std::uint8_t>(m_count);
        row[0] = point.r;
        row[1] = point.g;
        row[2] = point.b;
    }
    return FillPositionFlags::visit(point);
}

SequenceCoordinateExtractor::SequenceCoordinateExtractor(const Vek_1_1::Mat4d<double>& transformToGlobal)
    : ScanPtVisitor(0, -1)
{
    // The base class gets the transform, so visit stores the coordinates as they arrive.
    setTrafoToGlobal(transformToGlobal);
}

int SequenceCoordinateExtractor::visit(const ScanPoint& point)
{
    m_coordinates.emplace_back(point.x, point.y, point.z);
    return 0;
}

namespace {
int colourRows(const cv::Mat* colors)
{
    // A null or unsuitable matrix gives limit 0, which keeps visit from ever dereferencing it.
    return colors && colors->type() == CV_8UC1 && colors->cols >= 6 ? colors->rows : 0;
}
} // namespace

SetColorVisitor::SetColorVisitor(const cv::Mat* colors, const cv::Mat* other)
    : ScanPtVisitor(0, -1), m_colors(colors), m_other(other), m_limit(colourRows(colors))
{
    setPointInfoRequested(true);
}

int SetColorVisitor::visit(const ScanPoint&)
{
    if (m_count < m_limit) {
        if (ScanPoint* record = pointRecord()) {
            const std::uint8_t* row = m_colors->ptr<std::uint8_t>(m_count);
            record->r = row[3];
            record->g = row[4];
            record->b = row[5];
        }
    }
    // Counted even without a record, so that later points keep their own rows.
    ++m_count;
    return 0;
}

MonoColorVisitor::MonoColorVisitor(const std::uint8_t* color) : ScanPtVisitor(0, -1), m_color(color)
{
    setPointInfoRequested(true);
}

int MonoColorVisitor::visit(const ScanPoint&)
{
    // A missing record or a null colour leaves the point unchanged.
    if (ScanPoint* record = pointRecord(); record && m_color) {
        record->r = m_color[0];
        record->g = m_color[1];
        record->b = m_color[2];
    }
    return 0;
}

} // namespace Tamv6m2p4i30t0
