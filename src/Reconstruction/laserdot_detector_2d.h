// Finds the centres of projected infrared laser dots in one grey image with
// sub-pixel precision, with six values per dot for the later plausibility tests.
#pragma once

#include <cfloat>
#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>

// Result of the quadratic peak fit; offset == FLT_MAX means rejected.
struct DotPeakFit {
    float x = 0, y = 0, peak = 0, cxx = 0, cyy = 0, offset = FLT_MAX, background = 0;
    bool rejected() const { return offset == FLT_MAX; }
};

class laserdot_detector_2d {
public:
    struct Params {
        std::int32_t reserved = 1;          // not read by the detector
        std::int32_t minPeak = 1;           // candidate only when the filtered value is strictly greater
        double ringContrastFactor = 2.5;    // peak above ring mean in ring standard deviations
        double neighbourFactor = 1.0;       // carried only
        bool splitRingTest = true;
        std::int32_t subpixelPatchSize = 5; // side of the peak-fit patch (odd, 3..9)
        std::int32_t blurSize = 5;          // Gaussian side; 0 or less: no blur
        double blurSigma = 0.5;
        std::int32_t ringOuter = 4;         // also the half size of the local-maximum window
        std::int32_t ringInner = 3;
    };

    // Values per dot: peak, cxx, cyy, offset, background, 0.
    using DotValues = cv::Vec6f;

    // The image must stay alive and unchanged for the detector's life.
    explicit laserdot_detector_2d(const cv::Mat& image);
    laserdot_detector_2d(const cv::Mat& image, const Params& params);

    // Fills `dots` (and `values` when given) and returns the mean ring
    // background of all candidates (0 in all-candidates mode; NaN without
    // candidates). Throws std::invalid_argument for an even blur size or ring
    // radii that do not form a ring, before any output is touched.
    double find_dots(std::vector<cv::Point2f>& dots, std::vector<DotValues>* values);

    // Rebuilds the ring mask; the record's radii still place the ring.
    void setRingMask(int outer, int inner);
    const cv::Mat& ringMask() const { return m_ringMask; }

    // Value of the option "DotUseAllCandidates" for the next find_dots calls.
    void setUseAllCandidates(bool on) { m_useAllCandidates = on; }
    const Params& params() const { return m_params; }

    static DotPeakFit fitDotPeak(const cv::Mat& image, cv::Point position, int n);

    // Refines points down an image pyramid (entries: image of level L at 2L);
    // `level` is the entry of the coarsest image, the points are in its coordinates.
    static void refineCornersSubPix(const std::vector<cv::Mat>& pyramid, int level, std::vector<cv::Point2f>& points);
    static void convertKeyPoints(const std::vector<cv::Mat>& pyramid, int level, std::vector<cv::KeyPoint>& keyPoints);

private:
    class FilteredBand;
    struct Scratch;
    struct StripResult;

    void initRingMask(int outer, int inner);
    void detectStrip(int rowBegin, int rowEnd, Scratch& scratch, StripResult& out) const;
    void selectCandidates(const FilteredBand& band, int rowBegin, int rowEnd, Scratch& scratch) const;
    double useAllCandidates(const FilteredBand& band, std::vector<cv::Point2f>& dots,
                            std::vector<DotValues>* values) const;
    template <class T>
    void testCandidates(const FilteredBand& band, Scratch& scratch, StripResult& out) const;

    Params m_params;
    const cv::Mat* m_image;
    cv::Mat m_ringMask;
    std::vector<cv::Point> m_ringOffsets; // mask pixels in raster order, relative to the mask's top-left
    bool m_useAllCandidates = false;
};

// The detector's option values with the keys they are read under; the
// defaults are the options' defaults.
struct LaserDotDetectorSettings {
    static constexpr const wchar_t* kMinPeak = L"DotMin";
    static constexpr const wchar_t* kRingContrast = L"DotMean";
    static constexpr const wchar_t* kNeighbour = L"DotNeighb";
    static constexpr const wchar_t* kPatchSize = L"DotSubpixelPatchSize";
    static constexpr const wchar_t* kBlurSize = L"DotBlurrSize";
    static constexpr const wchar_t* kBlurSigma = L"DotBlurrSigma";
    static constexpr const wchar_t* kRingInner = L"DotRingInner";
    static constexpr const wchar_t* kRingOuter = L"DotRingOuter";
    static constexpr const wchar_t* kUseAllCandidates = L"DotUseAllCandidates";

    int minPeak = 1;
    double ringContrastFactor = 2.5;
    double neighbourFactor = 1.0;
    int subpixelPatchSize = 5;
    int blurSize = 5;
    double blurSigma = 0.5;
    int ringInner = 3;
    int ringOuter = 4;
    bool useAllCandidates = false;

    laserdot_detector_2d::Params params(bool splitRingTest) const;
};
