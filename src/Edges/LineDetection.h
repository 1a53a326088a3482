// Detection of straight edge segments in one frame, and the operations that
// refine, grow and merge segments carried into a frame by the line tracker.
//
// Detection (globalLineDetect) works on the frame's tracking pyramid: Canny
// edges of the enhanced level-0 image inside a mask and a region of interest,
// edge contours, optional contour cleaning, Douglas-Peucker splitting into
// straight pieces (after breaking contours into straight runs, against fitted
// lines), growing of the ends along the image gradient, merging of nearly
// collinear pieces, a length filter, optional sub-pixel refinement and a
// check that each segment is an edge on every pyramid level.
//
// Coordinates are level-0 pixels of the undistorted image. Gradient images are
// CV_16SC2 (horizontal and vertical Scharr derivative). A detector keeps the
// state of its last detection in its members, and its buffers for the next:
// one thread at a time. A detection finds the Canny edges of the coarser
// pyramid levels on the task pool beside its level-0 stages; both end before
// it returns. Nothing
// here reports errors or throws; input it cannot use yields no segments or
// leaves segments unchanged (and is logged where it is a caller's mistake).
#pragma once

#include "src/Edges/LineSeg2d.h"

#include "KyrCore/EdgeDetection.h"

#include <opencv2/core.hpp>

#include <string>
#include <vector>

class KyrCamera;
namespace Tamv6m2p4i30t0 {
class Frame;
}

namespace Kyr::Edges {

class LineDetection {
public:
    using Contour = std::vector<cv::Point>;
    using Contours = std::vector<Contour>;

    // The detector's settings; each construction reads "edgesCannyLow",
    // "edgesCannyRatio", "edgesVerifMagn" and "edgesVerifAngle" anew.
    struct Parameters {
        Parameters();

        bool approxPolygons = false; // clean the contours (stage 3)
        bool breakEdgestrips = true; // straight runs before Douglas-Peucker
        bool lineFit = true;         // split against a fitted line instead of the chord
        bool subpixRefine = false;   // sub-pixel refinement and a second merge of the output
        double cannyLow;             // option "edgesCannyLow", 60
        double cannyRatio;           // option "edgesCannyRatio", 3: upper = low * ratio
        std::int32_t cannyAperture = 3;
        std::int32_t closingIterations = 0; // morphological closing of the edge image
        std::int32_t cleanArg1 = 3;         // contour cleaning passes
        std::int32_t cleanArg2 = 8;
        std::int32_t cleanArg3 = 20;
        std::int32_t smoothArg = 10;
        std::int32_t breakHalfWindow = 10; // half chord, in contour points, of the straight-run test
        double breakMaxDist = 1.0;         // pixels
        double dpMaxDist = 1.0;            // Douglas-Peucker split distance, pixels
        double growMinMagnitude;           // 4 * "edgesVerifMagn"
        double growMaxAngle;               // "edgesVerifAngle" in radians
        double mergeMaxGap = 2.0;          // pixels
        double mergeMaxLineDist = 0.75;    // pixels
        double mergeMaxAngleDeg = 1.0;     // degrees
        std::int32_t minSegmentLength = 15; // shortest Douglas-Peucker piece, pixels
        std::int32_t minLineLength = 30;    // shortest output segment, pixels
        bool scaleSpace = true;             // keep the level-0 edges, run the scale-space analysis
        std::int32_t minScaleCount = 0;     // least confirming levels (0: no count test)
        std::int32_t requiredScaleMask = 15; // level bits every output must have (0: no mask test)

        // Defaults with (approxPolygons, breakEdgestrips, lineFit) as named.
        static Parameters default_douglasP();                      // false, false, false
        static Parameters default_approx_douglasP();               // true, false, false
        static Parameters default_break_douglasP();                // false, true, false
        static Parameters default_break_douglasPLineFit();         // false, true, true
        static Parameters default_approx_break_douglasP();         // true, true, false
        static Parameters default_approx_break_douglasPLineFit();  // true, true, true
    };

    LineDetection();
    virtual ~LineDetection();
    LineDetection(const LineDetection&) = default;
    LineDetection& operator=(const LineDetection&) = default;

    // --- detection
    // Runs the stages on the frame and appends the segments to `out` (which is
    // not cleared; with subpixRefine its earlier segments are refined and
    // merged too). An empty mask does not restrict; a mask must otherwise be
    // 8-bit single-channel of the image's size. A ROI of zero area is the
    // whole image.
    void globalLineDetect(Tamv6m2p4i30t0::Frame* frame, std::vector<LineSeg2d>& out, const cv::Mat& mask,
                          cv::Rect roi);
    // The same inside the camera's valid pixel area.
    void globalLineDetect(Tamv6m2p4i30t0::Frame* frame, const KyrCamera* camera, std::vector<LineSeg2d>& out,
                          const cv::Mat& mask);
    // Reduces the list to at most n segments: those confirmed on the most
    // levels from level 0 up while at least n are, then the n longest.
    static void keepNBestLines(std::vector<LineSeg2d>& lines, int n);

    // --- segment operations
    // Moves p outwards along the unit vector u while the gradient at the next
    // pixel step is strong and nearly normal to u.
    void growLineAtEndpoint(cv::Point2d& p, cv::Vec2d u, const cv::Mat& gradient) const;
    // Both ends of a segment of at least 10 pixels; shorter ones stay.
    void growLineAtEndpoints(LineSeg2d& s, const cv::Mat& gradient) const;
    void growLines(const cv::Mat& gradient, std::vector<LineSeg2d>& lines) const;
    // a becomes the extent of the least-squares line of the four end points
    // over them; the lengths do not change the result. Returns 0 (no swap).
    static int merge2LinesegsPrecompLength(LineSeg2d& a, const LineSeg2d& b, double la, double lb);
    static int merge2Linesegs(LineSeg2d& a, const LineSeg2d& b);
    // Merges nearly collinear segments (see mergeLinesegs); in and out may be one list.
    void mergeLines(const std::vector<LineSeg2d>& in, std::vector<LineSeg2d>& out) const;

    // Merges nearly collinear elements: pairs in the same or the next angle bin
    // (bins of the merge angle) whose angles differ by less than the merge
    // angle, whose shorter one lies within the line distance of the longer's
    // line and touches its box, and whose gap is below the merge gap. `ends`
    // gives an element's end points (x1, y1, x2, y2); `merge(a, b, la, lb)`
    // merges b into a (it may rewrite both) and answers non-zero when b
    // survives instead, then the two trade places so the survivor keeps a's.
    // `out` receives the survivors in list order; in and out may be one list.
    template <class T, class Ends, class PairMerge>
    void mergeLinesegs(const std::vector<T>& in, std::vector<T>& out, Ends ends, PairMerge merge) const;

    // Sets all five display switches.
    void debugShowAll();

    // Shifts both end points across the segment to where the mean normal
    // gradient is largest: `iterations` scans of shifts -h..h times a step
    // (from `step`, shorter for short segments, divided by 2h per scan).
    // `g1` is CV_16SC2 (g2 unused) or the CV_16S horizontal derivative with
    // the vertical one in `g2`. Segments shorter than 5 pixels stay.
    static void refineLinesegSubpix(const cv::Mat& g1, const cv::Mat& g2, LineSeg2d& s, double step, int halfRange,
                                    int iterations);
    // Moves each point along the unit normal v to the parabolic peak of the
    // directional gradient within `maxShift` (0 to 2) pixels of it; points
    // without a peak, too close to the border or whose samples leave the
    // gradient's buffer are erased. The gradient should be a view with 9
    // pixels of its buffer around it (a tracking pyramid level).
    static void refineEdgePointsParabolic(cv::Mat gradient, std::vector<cv::Point2f>& points, cv::Vec2d v,
                                          int maxShift);
    // Sets each segment's scaleMask from the edges of every level of the
    // frame's tracking pyramid (`levelZeroEdges` for level 0 when given) and
    // removes segments that miss requiredScaleMask or minScaleCount.
    void scaleSpaceAnalysis(Tamv6m2p4i30t0::Frame* frame, std::vector<LineSeg2d>& lines,
                            const cv::Mat& levelZeroEdges) const;

    // --- diagnostic drawing (shown only when "ShowOpenCV" is set)
    void showContours(cv::Mat& image, const Contours& contours) const;
    // Returns the grey image in colour with the edge pixels blue, and shows it.
    cv::Mat showEdgeImg(const cv::Mat& grey, const cv::Mat& edges, const std::string& title) const;
    void showLineSegs(cv::Mat& image, const std::vector<LineSeg2d>& lines) const;

    Parameters params;
    bool displayCanny = false;       // stage 1
    bool displayContours = false;    // stages 2 and 3
    bool displayDouglasP = false;    // stage 4
    bool displayGrownMerged = false; // stages 5 and 6
    bool displayFinal = false;       // stage 7
    EdgeDetection edgeDetection;
    std::int32_t minContourPoints = CONTOUR_MIN_LENGTH_MIN; // shortest contour Douglas-Peucker takes
    std::int32_t minSegmentLength2 = 0;                     // minSegmentLength squared
    // Edges of the last detection; the next one writes into a buffer of its
    // own, so a copy taken of either stays as it was.
    cv::Mat cannyImg;
    cv::Mat cannyImgLevel0; // masked edges before closing (cannyImg itself without closing)

private:
    static constexpr std::int32_t CONTOUR_MIN_LENGTH_MIN = 3;

    // Buffers reused from one detection to the next, so that a detection
    // allocates little; a copy of the detector starts with empty ones.
    struct Workspace {
        Workspace() = default;
        Workspace(const Workspace&) {}
        Workspace& operator=(const Workspace&) { return *this; }

        cv::Mat spareEdges; // the edge buffer cannyImg swaps with while another image shares its own
        Contours contours;
        std::vector<cv::Point2f> contourF; // the contour being split, in single precision
        std::vector<char> straight;        // straight-run flags of its points
        std::vector<std::pair<int, int>> ranges; // Douglas-Peucker ranges still to split
        std::vector<LineSeg2d> pieces;
        std::vector<cv::Mat> edgesPerLevel; // Canny edges of the pyramid levels (level 0 unused)
    };
    Workspace m_work;

    // The elements a merge works on, by place in the working list.
    class MergeList {
    public:
        virtual cv::Vec4d ends(std::size_t i) const = 0;
        // Merges the element at j into the one at i; true when they must trade places.
        virtual bool merge(std::size_t i, std::size_t j, double li, double lj) = 0;
        virtual void swap(std::size_t i, std::size_t j) = 0;

    protected:
        ~MergeList() = default;
    };
    // The removal marks of the merge over n elements.
    std::vector<bool> mergeNearlyCollinear(MergeList& list, std::size_t n) const;

    bool applyMaskToCannyImg(cv::Mat& edges, const cv::Mat& mask, cv::Rect roi) const;
    void keepLevelZeroEdges();
    static void closing(cv::Mat& image, int iterations);
    // Stages 2 to 6 on cannyImg: the grown and merged pieces in m_work.pieces.
    void levelZeroPieces(const cv::Mat& enhanced, const cv::Mat& gradient);
    void polygonFiltering(const Contours& in, Contours& out, bool smooth) const;
    // The recursive form reads c in single precision from m_work.contourF,
    // which the other two fill.
    void douglasPeuckerWithLineFitRec(const Contour& c, int first, int last, std::vector<LineSeg2d>& out);
    void douglasPeuckerWithLineFit(const Contour& c, std::vector<LineSeg2d>& out);
    void breakEdgestripThenLineFitDouglasP(const Contour& c, std::vector<LineSeg2d>& out);
    // Canny edges of pyramid levels `from` .. end into `edges` (one image per level).
    void levelEdges(const std::vector<cv::Mat>& pyramid, int from, std::vector<cv::Mat>& edges) const;
    // Sets the scaleMask bits from the edges of each level (levelZeroEdges for
    // level 0 when given) and removes the segments the level tests reject.
    void confirmOnLevels(const cv::Mat& levelZeroEdges, const std::vector<cv::Mat>& edges,
                         std::vector<LineSeg2d>& lines) const;
    void showStage(const cv::Mat& enhanced, const Contours* contours, const std::vector<LineSeg2d>* lines,
                   const char* title) const;
};

template <class T, class Ends, class PairMerge>
void LineDetection::mergeLinesegs(const std::vector<T>& in, std::vector<T>& out, Ends ends, PairMerge merge) const
{
    std::vector<T> work(in);
    class Adapter final : public MergeList {
    public:
        Adapter(std::vector<T>& w, Ends& e, PairMerge& m) : m_work(w), m_ends(e), m_merge(m) {}
        cv::Vec4d ends(std::size_t i) const override { return m_ends(m_work[i]); }
        bool merge(std::size_t i, std::size_t j, double li, double lj) override
        {
            return m_merge(m_work[i], m_work[j], li, lj) != 0;
        }
        void swap(std::size_t i, std::size_t j) override { std::swap(m_work[i], m_work[j]); }

    private:
        std::vector<T>& m_work;
        Ends& m_ends;
        PairMerge& m_merge;
    };
    Adapter adapter(work, ends, merge);
    const std::vector<bool> removed = mergeNearlyCollinear(adapter, work.size());
    out.clear();
    for (std::size_t i = 0; i < work.size(); ++i)
        if (!removed[i]) out.push_back(std::move(work[i]));
}

} // namespace Kyr::Edges
