/*
 * Sorts calibration residuals into square image cells and reports the cells whose mean residual is
 * too long to be noise. add only accumulates sums, finalise turns them into means and errors and
 * erases sparse cells, and judge reads those results, so the calls must come in that order. The
 * cells live in an ordered map, which fixes the order of the report.
 */
#include "src/Calibration/CalibrationQualityCells.h"

#include <algorithm>
#include <cmath>

using Vek_1_1::String;

void CalibrationQualityCells::add(cv::Point2f measured, cv::Point2f residual)
{
    const cv::Point2d d(residual);
    const double length = std::sqrt(d.dot(d));
    // floor and not a bare cast: x = -5 gives -0.025 and so cell -1, where a cast would give 0.
    const int kx = static_cast<int>(std::floor(static_cast<double>(measured.x) / kCellSize));
    const int ky = static_cast<int>(std::floor(static_cast<double>(measured.y) / kCellSize));
    Cell& cell = m_cells[{kx, ky}];
    // The first residual seeds the minimum; the default of 0 would otherwise never be replaced.
    if (cell.count == 0) {
        cell.min = cell.max = length;
        cell.rect = cv::Rect(kCellSize * kx, kCellSize * ky, kCellSize, kCellSize);
    }
    ++cell.count;
    cell.sum += length;
    cell.sumSq += length * length;
    cell.min = std::min(cell.min, length);
    cell.max = std::max(cell.max, length);
    cell.sumVec += d;
    cell.sumVecSq += cv::Point2d(d.x * d.x, d.y * d.y);
}

void CalibrationQualityCells::finalise()
{
    for (auto it = m_cells.begin(); it != m_cells.end();) {
        Cell& c = it->second;
        if (c.count < kMinResiduals) {
            // erase returns the next cell, so this branch must not advance the iterator again.
            it = m_cells.erase(it);
            continue;
        }
        c.mean = c.sum / c.count;
        // Rounding can push this slightly below zero when all lengths are equal, hence the test
        // before the root.
        const double variance = c.sumSq / c.count - c.mean * c.mean;
        c.stdDev = variance > 0.0 ? std::sqrt(variance) : 0.0;
        const cv::Point2d mean = c.sumVec / c.count;
        c.bias = std::sqrt(mean.dot(mean));
        const double vx = std::max(0.0, c.sumVecSq.x / c.count - mean.x * mean.x);
        const double vy = std::max(0.0, c.sumVecSq.y / c.count - mean.y * mean.y);
        // With vx + vy = 0.04 and 100 residuals this is 0.02; a bias of 0.15 then has a sure error
        // of 0.11, questionable but not bad.
        c.biasError = std::sqrt((vx + vy) / c.count);
        ++it;
    }
}

CalibrationQualityCells::Findings CalibrationQualityCells::judge(String& questionableAreas, String& badAreas) const
{
    questionableAreas = String(L"\nQuestionable quality areas have been detected. Please inspect images in the "
                               L"following areas:\n");
    badAreas = String(L"\nAreas of too bad quality have been detected. Process is aborted due to the following "
                      L"areas:\n");
    Findings found;
    for (const auto& [key, c] : m_cells) {
        const String block = String::format(L"x: %d to: %d\ny: %d to: %d\nError: %.6g\n\n", c.rect.x,
                                            c.rect.x + c.rect.width, c.rect.y, c.rect.y + c.rect.height, c.bias);
        if (c.sureError() > kQuestionable) {
            questionableAreas += block;
            found.questionable = true;
        }
        if (c.sureError() > kBad) {
            badAreas += block;
            found.bad = true;
        }
    }
    return found;
}
