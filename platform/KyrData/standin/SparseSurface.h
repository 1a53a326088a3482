// The interpolated surface of a frame's sparse points (DepthData): a Delaunay
// triangulation of the dots in the colour image, the triangles that join
// points of one surface, and a map from image pixels to those triangles
// (built by prepare or at the first pixel query; queries may come from
// several threads). The map is drawn in row bands at once, each band in a
// buffer of its own that holds every triangle reaching it whole, so that
// each pixel gets the same triangle as one drawing of the whole map. It is
// kept as runs of one triangle along each row: a frame's map is a fraction
// of a pixel image's size, and a long scan keeps one per frame.
#pragma once

#include <opencv2/core.hpp>

#include <array>
#include <mutex>
#include <vector>

namespace KyrData {

class SparseSurface {
public:
    // `sparse`: the dot rows (pixel x, y, then point x, y, z, CV_32F). Rows
    // with non-finite values take no part.
    SparseSurface(const cv::Mat& sparse, double maxEdgePixels, double maxDepthStep);

    // Builds the pixel map now (once). `bands`: row bands drawn at once, 0
    // for a count by the map's height, 1 for one drawing of the whole map;
    // the map is the same for any count. Only the first call builds.
    void prepare(int bands = 0) const;
    // See DepthData::depthVal.
    cv::Vec3d at(const cv::Point2d& pixel, cv::Vec3d* normal, cv::Vec3d* reference) const;
    // 255 where `at` finds a point, 0 elsewhere, over an image of `size`.
    cv::Mat mask(const cv::Size& size) const;
    // The normal at dot `index`; (0, 0, 0) when no kept triangle uses it.
    cv::Vec3d normalOf(int index) const;

    std::size_t triangleCount() const { return m_triangles.size(); }

private:
    struct Triangle {
        std::array<int, 3> v;
        cv::Vec3d normal;
    };

    // A triangle of the subdivision (its vertex ids) as a triangle of dots:
    // kept when its dots are known, its edges short, its depths close and its
    // area not zero; with its normal and twice its area.
    struct Judged {
        bool kept = false;
        std::array<int, 3> v{};
        cv::Vec3d normal;
        double area2 = 0.0;
    };
    Judged judge(const std::array<int, 3>& t, const std::vector<int>& dotOfVertex, double maxEdgePixels,
                 double maxDepthStep) const;
    void triangulate(double maxEdgePixels, double maxDepthStep);
    void rasterise(int bands) const;
    // The triangle of map pixel (x, y) inside the map, -1 for none.
    int triangleAt(int x, int y) const;

    // A run of pixels of one row: from `start` up to the next run's start
    // (the row's end for its last run), all of triangle `triangle`.
    struct Run {
        int start;
        int triangle;
    };

    std::vector<cv::Point2d> m_pixels;
    std::vector<cv::Vec3d> m_points;
    std::vector<Triangle> m_triangles;
    std::vector<cv::Vec3d> m_vertexNormals;
    mutable std::once_flag m_mapBuilt;
    // The pixel map: row y's runs are m_runs[m_rowRuns[y]] up to
    // m_runs[m_rowRuns[y + 1]], the first starting at column 0.
    mutable cv::Size m_mapSize;
    mutable std::vector<std::size_t> m_rowRuns;
    mutable std::vector<Run> m_runs;
};

} // namespace KyrData
