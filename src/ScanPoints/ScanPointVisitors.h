// The plug-in's scan-point visitors: three collect a scan's points into
// matrices or a list, two write colours back. A collecting and a writing
// visitor are paired by row: row k of a matrix belongs to the k-th point of
// the walk, which holds while the scan delivers its points in the same order
// in both walks (ScanPoints.h).
//
// Positions are what the walk hands over: the scan's own coordinates, or
// those of the visitor's transform to global coordinates when one is set.
// Visitors live for one walk or for a series of walks whose rows continue;
// one visitor is never shared between threads. Points beyond a visitor's
// capacity or limit are counted and otherwise ignored.
#pragma once

#include "TamLib/ScanPoints.h"
#include "VekBase/Vec.h"

#include <opencv2/core.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace Tamv6m2p4i30t0 {

// Positions (n x 3 float) and flag bytes (n x 1 byte) of the first n points.
// The matrices are allocated at construction and not cleared: rows no visit
// wrote hold undefined values. count() ends at the number of points visited,
// also when that exceeds the capacity. A negative n counts as 0.
class FillPositionFlags : public ScanPtVisitor {
public:
    explicit FillPositionFlags(int n);
    int visit(const ScanPoint& point) override;

    const cv::Mat& positions() const { return m_positions; }
    const cv::Mat& flags() const { return m_flags; }
    int count() const { return m_count; }
    int capacity() const { return m_capacity; }

protected:
    cv::Mat m_positions;
    cv::Mat m_flags;
    int m_count = 0;
    int m_capacity;
};

// Also the colour bytes (red, green, blue) in columns 0 to 2 of an n x 6 byte
// matrix; columns 3 to 5 are for the caller (SetColorVisitor writes them
// back). The n x 1 float values column is the caller's too.
class FillPositionFlagsColor : public FillPositionFlags {
public:
    explicit FillPositionFlagsColor(int n);
    int visit(const ScanPoint& point) override;

    cv::Mat& colors() { return m_colors; }
    const cv::Mat& colors() const { return m_colors; }
    cv::Mat& values() { return m_values; }

private:
    cv::Mat m_colors;
    cv::Mat m_values;
};

// Every point's position in global coordinates (the scan's points mapped by
// `transformToGlobal`), as doubles, in walk order.
class SequenceCoordinateExtractor : public ScanPtVisitor {
public:
    explicit SequenceCoordinateExtractor(const Vek_1_1::Mat4d<double>& transformToGlobal);
    int visit(const ScanPoint& point) override;

    const std::vector<Vek_1_1::Vec3d<double>>& coordinates() const { return m_coordinates; }

private:
    std::vector<Vek_1_1::Vec3d<double>> m_coordinates;
};

// Writes columns 3, 4 and 5 (red, green, blue) of row k of `colors` (an
// n x 6 byte matrix owned by the caller, which outlives the walk) into the
// k-th point; position, normal and flags stay bit for bit. Points from row
// n on keep their colours. `other` is kept for the caller and not used.
// A colors matrix of another type or fewer than 6 columns writes nothing.
class SetColorVisitor : public ScanPtVisitor {
public:
    SetColorVisitor(const cv::Mat* colors, const cv::Mat* other);
    int visit(const ScanPoint& point) override;

    int count() const { return m_count; }
    int limit() const { return m_limit; }
    const cv::Mat* other() const { return m_other; }

private:
    const cv::Mat* m_colors;
    const cv::Mat* m_other;
    int m_count = 0;
    int m_limit;
};

// Gives every point the colour bytes `color` (red, green, blue; owned by the
// caller) and keeps the rest of its record.
class MonoColorVisitor : public ScanPtVisitor {
public:
    explicit MonoColorVisitor(const std::uint8_t* color);
    int visit(const ScanPoint& point) override;

private:
    const std::uint8_t* m_color;
};

} // namespace Tamv6m2p4i30t0
