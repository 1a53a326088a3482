/*
 * Walks a scan and, depending on the mode, removes, measures, shifts or colours the points in
 * place. The passes work together through the caller's matrix: one writes distances into it, later
 * ones read distances or colours back by row and column. The matrix type acts as a guard, so a
 * pass that meets the wrong kind of matrix leaves it and the points' colours and shifts alone.
 */
#include "src/Production/PlaneFitVisitor.h"

#include <cmath>

namespace Tam = Tamv6m2p4i30t0;

namespace Production {

namespace {

constexpr double kEmpty = 2.220446049250313e-16;  // 2^-52

// The cleared position makes later passes skip the point through the length test in visit().
void removePoint(Tam::ScanPoint& p)
{
    p = Tam::ScanPoint{};
    p.b = 255;
    p.flags = 1;
}

} // namespace

// The box starts inverted, so a crop before setBoundingBox() removes every non-empty point.
PlaneFitVisitor::PlaneFitVisitor(cv::Mat* matrix)
    : Tam::ScanPtVisitor(0, -1),
      m_low(std::numeric_limits<double>::max(), std::numeric_limits<double>::max(), std::numeric_limits<double>::max()),
      m_high(-std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()),
      m_matrix(matrix)
{
    setPointInfoRequested(true);
    setColRowInfoRequested(true);
}

void PlaneFitVisitor::setPlane(double a, double b, double c)
{
    m_normal[0] = static_cast<float>(a);
    m_normal[1] = static_cast<float>(b);
    m_normal[2] = -1.f;
    m_offset = static_cast<float>(c);
    // At least 1, so the divisions are sound. For a = 0.75, b = 0, c = 2 it is 1.25, giving the
    // normal (0.6, 0, -0.8) and the offset 1.6.
    const float length = std::sqrt(m_normal[0] * m_normal[0] + m_normal[1] * m_normal[1] + 1.f);
    m_offset /= length;
    for (float& n : m_normal) n /= length;
}

void PlaneFitVisitor::setBoundingBox(const Vek_1_1::Vec3d<double>& low, const Vek_1_1::Vec3d<double>& high)
{
    m_low = low;
    m_high = high;
}

int PlaneFitVisitor::visit(const Tam::ScanPoint&)
{
    Tam::ScanPoint* p = pointRecord();
    const Tam::ScanDataInterf* data = getPointDataInterf();
    if (!p || !data || !m_matrix) return 0;
    // Comes before the empty-point test, so a scan of nothing but empty points still gets its
    // matrix.
    if (m_matrix->empty()) *m_matrix = cv::Mat(data->rows(), data->cols(), CV_32F, cv::Scalar(kNoDistance));
    const int col = this->col(), row = this->row();
    const float length = std::sqrt(p->x * p->x + p->y * p->y + p->z * p->z);
    if (length < kEmpty) return 0;
    const bool inGrid = row >= 0 && col >= 0 && row < m_matrix->rows && col < m_matrix->cols;
    switch (m_mode) {
    case Measure: {
        const float d = m_normal[0] * p->x + m_normal[1] * p->y + m_normal[2] * p->z + m_offset;
        // A point 0.025 off the plane is removed and its cell keeps kNoDistance.
        if (std::abs(static_cast<double>(d)) > kMeasureLimit)
            removePoint(*p);
        else if (inGrid && m_matrix->type() == CV_32F)
            m_matrix->at<float>(row, col) = d;
        break;
    }
    case Crop: {
        const double e = kEmpty;
        const double v[3] = {p->x, p->y, p->z};
        const double lo[3] = {m_low.x, m_low.y, m_low.z}, hi[3] = {m_high.x, m_high.y, m_high.z};
        for (int i = 0; i < 3; ++i)
            if (v[i] + e < lo[i] || v[i] - e > hi[i]) {
                removePoint(*p);
                break;
            }
        break;
    }
    case Colour:
        if (inGrid && m_matrix->type() == CV_8UC3) {
            const cv::Vec3b c = m_matrix->at<cv::Vec3b>(row, col);
            p->r = c[0];
            p->g = c[1];
            p->b = c[2];
        }
        break;
    case Exaggerate:
        if (inGrid && m_matrix->type() == CV_32F) {
            const float d = m_matrix->at<float>(row, col);
            // Tells measured cells from kNoDistance. A point at d = 0.01 moves by 0.1 along the
            // normal and ends 0.11 from the plane; a second run would push it out again.
            if (std::abs(d) < 10.0f) {
                p->x += 10.f * d * m_normal[0];
                p->y += 10.f * d * m_normal[1];
                p->z += 10.f * d * m_normal[2];
            }
        }
        break;
    default:
        break;
    }
    return 0;
}

} // namespace Production
