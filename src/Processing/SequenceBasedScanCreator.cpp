/*
 * Runs a scan creation, either at once or on the background worker, and supplies the
 * pixel-to-point writer for organised scans. start() asks syncedPrepare() first and, if it agrees,
 * goes to the queue or to runNow(); a refused queueing also ends in runNow(). Both ways may add an
 * UnloadScans for the same sequence after the creation.
 */
#include "src/Processing/SequenceBasedScanCreator.h"

#include "src/Base/VgLogging.h"
#include "src/Processing/ProcessingServices.h"
#include "src/Processing/ScanLimits.h"
#include "src/Processing/UnloadScans.h"
#include "src/ScanPoints/ScanPointRecord.h"

#include "TamLib/PointSet.h"

#include <cfloat>
#include <cmath>

namespace Tamv6m2p4i30t0 {

using Vek_1_1::SmartPtr;

// m_sequence is declared before m_task and so copies the pointer first; the move must stay in the
// later initialiser.
SequenceBasedScanCreator::SequenceBasedScanCreator(SmartPtr<Sequence> sequence)
    : m_sequence(sequence), m_task(std::move(sequence))
{
}

SequenceBasedScanCreator::~SequenceBasedScanCreator() = default;

void SequenceBasedScanCreator::call() { createScanImpl(); }

void SequenceBasedScanCreator::start(bool synchronous)
{
    if (!syncedPrepare()) return;
    if (!synchronous) {
        // Held here too: a caller that drops its reference after queueing must not lose the creator
        // when the queue refuses it.
        const SmartPtr<GenericFunctor> self(this);
        const SmartPtr<FunctorThread> worker = processingWorker(PluginWorker::Background);
        if (worker && worker->addFunctorToQueue(self)) {
            // Asked before the queued creation is known to have run, whereas runNow() asks after
            // it.
            if (UnloadScans::shouldRunNow())
                worker->addFunctorToQueue(SmartPtr<GenericFunctor>(new UnloadScans(m_sequence)));
            return;
        }
        KYR_LOG(3, L"No worker thread for the scan creation: it runs at once.");
        runNow();
        return;
    }
    runNow();
}

void SequenceBasedScanCreator::runNow()
{
    createScanImpl();
    if (UnloadScans::shouldRunNow()) {
        const SmartPtr<UnloadScans> unloader(new UnloadScans(m_sequence));
        unloader->call();
    }
}

void SequenceBasedScanCreator::fillOrganizedScan(ScanDataInterf* scan, cv::Mat points, cv::Mat colors,
                                                 double maxDistance)
{
    PointSet* pointSet = scan ? scan->getPointSet() : nullptr;
    // Checked before setSize, so wrong input leaves the point set as it was.
    if (!pointSet || points.type() != CV_32FC3) return;
    const bool haveColors = colors.type() == CV_8UC3;
    pointSet->setSize(points.rows, points.cols);
    ScanLimits limits;
    // Any written point raises this, since lengths are not negative; an image without pixels keeps
    // -DBL_MAX.
    limits.maxDistance = -DBL_MAX;
    for (int i = 0; i < points.rows; ++i) {
        const cv::Vec3f* row = points.ptr<cv::Vec3f>(i);
        const cv::Vec3b* colorRow = haveColors && i < colors.rows ? colors.ptr<cv::Vec3b>(i) : nullptr;
        for (int j = 0; j < points.cols; ++j) {
            cv::Vec3f p = row[j];
            float length = std::sqrt(p.dot(p));
            if (length > maxDistance) {
                p = cv::Vec3f(0, 0, 0);
                length = 0.0f;
            }
            ScanPointRecord record;
            record.x = p[0];
            record.y = p[1];
            record.z = p[2];
            if (length == 0.0f) {
                // Replaces the whole record, coordinates included, for origins and for points cut
                // off above.
                record = fillerRecord();
            } else if (colorRow && j < colors.cols) {
                record.r = colorRow[j][2];
                record.g = colorRow[j][1];
                record.b = colorRow[j][0];
                record.flags = ScanPointRecord::kColorValid;
            }
            // With 480 rows, image row 0 goes to scan row 479 and image row 479 to scan row 0.
            scan->writePoint(j, points.rows - 1 - i, record);
            limits.add(record, length);
        }
    }
    limits.setStatistics(*pointSet);
}

} // namespace Tamv6m2p4i30t0
