/*
 * Builds one scan from the first listed frame, either as a list of its dots or as a grid over its
 * colour image. createScanImpl checks the frame and picks the variant by m_kind. Both variants
 * then take the same path: create the scan, write its points while ScanLimits gathers their
 * ranges, fill the header from those ranges, set the frame flag and attach the scan to the frame.
 */
#include "src/Processing/SimpleSparseScanCreator.h"

#include "src/DataStructures/FrameFlag.h"
#include "src/Processing/ProcessingServices.h"
#include "src/Processing/ScanLimits.h"
#include "src/ScanPoints/ScanPointRecord.h"

#include <cfloat>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;

SimpleSparseScanCreator::SimpleSparseScanCreator(SmartPtr<Sequence> sequence, std::vector<SmartPtr<Frame>> frames,
                                                 std::uint32_t kind)
    : FrameBasedScanCreator(std::move(sequence), std::move(frames)), m_kind(kind),
      m_calcNormals(processingOption<bool>(L"CalcSparseNormals"))
{
}

void SimpleSparseScanCreator::createScanImpl()
{
    if (!m_sequence || m_frames.empty() || !m_frames.front()) return;
    const SmartPtr<Frame> frame = m_frames.front();
    if (!(frame->flags() & PoseValid)) return;
    const cv::Mat& dots = frame->depthData()->sparse();
    // This tests the raw number of dots. sparseScan filters afterwards, so 10 dots of which 3 pass
    // still give a scan of 3 rows, and 10 of which none pass give no scan.
    if (dots.empty() || dots.rows < kMinDots) return;
    if (m_kind == ScanKindInterpolated)
        interpolatedScan(frame);
    else
        sparseScan(frame);
}

void SimpleSparseScanCreator::sparseScan(const SmartPtr<Frame>& frame)
{
    frame->ObjectHideType(1);
    const KyrData::DepthData& depth = *frame->depthData();
    const int n = depth.nDepthVals();
    const double maxDistance = m_sequence->filterMaxDistance();
    if (n < 1) return;
    // A NaN distance fails both comparisons, so such a dot is dropped too.
    const auto valid = [maxDistance](const cv::Vec3d& p) {
        const double d = cv::norm(p);
        return d > 0.0 && d < maxDistance;
    };
    // The first pass only counts, because newScan needs the row count up front. The second pass
    // must use the same test, so that exactly `count` rows get written. With 70000 valid dots both
    // passes end after dot 65534.
    int count = 0;
    for (int i = 0; i < n && count < kMaxPoints; ++i)
        if (valid(depth.depthVal(i, false, nullptr))) ++count;
    if (count == 0) return;

    const SmartPtr<ScanDataXYZ> scan = newScan(L"Tolvane", count, 1, m_calcNormals);
    const SmartPtr<ScanDataInterf> points = scan->getScanDataInterf();
    const KyrData::ColorData& colour = *frame->colorData();
    ScanLimits limits;
    cv::Vec3d normal;
    for (int i = 0, k = 0; i < n && k < count; ++i) {
        const cv::Vec3d p = depth.depthVal(i, false, m_calcNormals ? &normal : nullptr);
        if (!valid(p)) continue;
        const ScanPointRecord record = colouredRecord(p, m_calcNormals ? packedNormal(normal) : 0,
                                                      colour.colorVal(depth.pixelVal(i), frame->scanColor()));
        // k advances only for kept dots, so the rows have no gaps: if dot 1 is invalid, dots 0 and
        // 2 become rows 0 and 1.
        points->writePoint(0, k++, record);
        limits.add(record, cv::norm(p));
    }
    initScanHeader(m_sequence, frame, scan, limits.minDistance, limits.maxDistance, limits.minReflectance,
                   limits.maxReflectance);
    frame->flags(frame->flags() | SparseScan);
    attachToFrames(frame, scan, String());
}

void SimpleSparseScanCreator::interpolatedScan(const SmartPtr<Frame>& frame)
{
    frame->ObjectHideType(1);
    const cv::Mat image = frame->colorData()->correctedColorImg(frame->scanColor());
    const KyrData::DepthData& depth = *frame->depthData();
    // Normals are always stored here, whatever m_calcNormals says.
    const SmartPtr<ScanDataXYZ> scan = newScan(L"Tolvane", image.rows, image.cols, true);
    const SmartPtr<ScanDataInterf> points = scan->getScanDataInterf();
    const bool haveColour = image.type() == CV_8UC3;
    ScanLimits limits;
    cv::Vec3d normal;
    for (int r = 0; r < image.rows; ++r) {
        for (int c = 0; c < image.cols; ++c) {
            const cv::Vec3d p = depth.depthVal(cv::Point2d(c, r), &normal, nullptr);
            const double d = cv::norm(p);
            // The upper bound only rejects infinite or NaN distances; the sequence's
            // filterMaxDistance is not applied in this variant. Fillers skip limits.add, so their
            // zero distance does not pull the minimum down to 0.
            if (!(d > 0.0 && d < DBL_MAX)) {
                points->writePoint(c, r, fillerRecord());
                continue;
            }
            const cv::Vec3b bgr = haveColour ? image.at<cv::Vec3b>(r, c) : cv::Vec3b(0, 0, 0);
            // OpenCV stores blue, green, red, and the record takes red first, hence the swapped
            // indices. The fourth value is 1 with a colour image and 0 when black merely stands in
            // for it.
            const ScanPointRecord record =
                colouredRecord(p, packedNormal(normal), cv::Vec4b(bgr[2], bgr[1], bgr[0], haveColour ? 1 : 0));
            points->writePoint(c, r, record);
            limits.add(record, d);
        }
    }
    initScanHeader(m_sequence, frame, scan, limits.minDistance, limits.maxDistance, limits.minReflectance,
                   limits.maxReflectance);
    frame->flags(frame->flags() | MultiSparseScan);
    attachToFrames(frame, scan, String(L"InterpolatedScans"));
}

} // namespace Tamv6m2p4i30t0
