/*
 * Builds the index lists that let the solver walk observations by frame, by target and by pairs of
 * frames sharing a target. Each TableIndex goes through reset, add for each equation, and finish.
 * build then needs both tables finished and gives each observed pair of free frame and free target
 * one link number, shared by both tables. From the links it derives the blocks of a symmetric
 * frame-by-frame matrix, storing just one triangle. Lists are in CSR form: a start array with one
 * extra closing entry, and the items behind it.
 */
#include "src/Bundler/BundleStructure.h"

#include <algorithm>
#include <numeric>

#include "src/Base/ParallelLoop.h"

namespace Tamv6m2p4i30t0 {

namespace {

// Stable counting sort of `ids` by key(id) into CSR form over `buckets`.
template <typename Key>
void bucketSort(const std::vector<int>& ids, int buckets, Key key, std::vector<int>& start, std::vector<int>& out)
{
    // Counts go one place beyond their key so that the running sum yields start positions. Keys 2,
    // 0, 2 for ids 10, 11, 12 over three buckets give starts 0, 1, 1, 3 and the output 11, 10, 12.
    start.assign(static_cast<std::size_t>(buckets) + 1, 0);
    for (const int id : ids) {
        ++start[static_cast<std::size_t>(key(id)) + 1];
    }
    std::partial_sum(start.begin(), start.end(), start.begin());
    // A moving copy of the starts, advanced as ids are placed; start itself must stay intact for
    // the readers.
    std::vector<int> fill(start.begin(), start.end() - 1);
    out.resize(ids.size());
    for (const int id : ids) {
        out[static_cast<std::size_t>(fill[static_cast<std::size_t>(key(id))]++)] = id;
    }
}

} // namespace

// -1 marks an equation as not entered in eqFrame and eqTarget, and as having no link in eqLink. An
// invalid table gets count 0, so add refuses everything.
void TableIndex::reset(int dim, int equations, bool isValid)
{
    dimension = dim;
    valid = isValid;
    count = isValid ? equations : 0;
    eqFrame.assign(static_cast<std::size_t>(count), -1);
    eqTarget.assign(static_cast<std::size_t>(count), -1);
    eqLink.assign(static_cast<std::size_t>(count), -1);
}

// eqFrame doubles as the "already entered" mark. The range tests stand before it because they
// guard its index. Two different equations may still name the same frame and target.
bool TableIndex::add(int frame, int target, int equation, int frames, int targets)
{
    if (equation < 0 || equation >= count || frame < 0 || frame >= frames || target < 0 || target >= targets ||
        eqFrame[static_cast<std::size_t>(equation)] != -1) {
        return false;
    }
    eqFrame[static_cast<std::size_t>(equation)] = frame;
    eqTarget[static_cast<std::size_t>(equation)] = target;
    return true;
}

void TableIndex::finish(int frames, int targets)
{
    std::vector<int> entered;
    entered.reserve(eqFrame.size());
    for (int e = 0; e < count; ++e) {
        // Equations not entered still have key -1, which would index outside the buckets, so they
        // are left out of all lists.
        if (eqFrame[static_cast<std::size_t>(e)] != -1) {
            entered.push_back(e);
        }
    }
    // Sort by target first, then stably by frame: frame lists come out in
    // target order and target lists in frame order.
    std::vector<int> byT;
    // targetStart is filled here and again by the third pass with the same values; only the order
    // within a target differs. The sort is stable, so each pass keeps the order of the one before
    // it.
    bucketSort(entered, targets, [&](int e) { return eqTarget[static_cast<std::size_t>(e)]; }, targetStart, byT);
    bucketSort(byT, frames, [&](int e) { return eqFrame[static_cast<std::size_t>(e)]; }, frameStart, byFrame);
    bucketSort(byFrame, targets, [&](int e) { return eqTarget[static_cast<std::size_t>(e)]; }, targetStart, byTarget);
}

// Fixed frames are skipped, so their equations keep link -1 from reset. Positions in
// frameLinkStart count free frames from 0, while linkFrame and linkTarget hold full frame and
// target numbers.
void BundleStructure::build()
{
    const int nf = freeFrames();
    const int nt = freeTargets();
    linkFrame.clear();
    linkTarget.clear();
    frameLinkStart.assign(static_cast<std::size_t>(nf) + 1, 0);
    // Links: merge the target-ordered equation lists of both tables per free frame.
    for (int f = fixedFrames; f < frames; ++f) {
        frameLinkStart[static_cast<std::size_t>(f - fixedFrames)] = links();
        const TableIndex& a = table[0];
        const TableIndex& b = table[1];
        int i = a.valid ? a.frameStart[static_cast<std::size_t>(f)] : 0;
        const int iEnd = a.valid ? a.frameStart[static_cast<std::size_t>(f) + 1] : 0;
        int j = b.valid ? b.frameStart[static_cast<std::size_t>(f)] : 0;
        const int jEnd = b.valid ? b.frameStart[static_cast<std::size_t>(f) + 1] : 0;
        while (i < iEnd || j < jEnd) {
            const int ea = i < iEnd ? a.byFrame[static_cast<std::size_t>(i)] : -1;
            const int eb = j < jEnd ? b.byFrame[static_cast<std::size_t>(j)] : -1;
            // An exhausted list yields `targets`, larger than any real target, so the minimum
            // comes from the other list. Image targets 1, 3 and point targets 3, 4 are visited as
            // 1, 3, 4, with one link for both equations of target 3.
            const int ta = ea >= 0 ? a.eqTarget[static_cast<std::size_t>(ea)] : targets;
            const int tb = eb >= 0 ? b.eqTarget[static_cast<std::size_t>(eb)] : targets;
            const int t = std::min(ta, tb);
            const bool freeTarget = t >= fixedTargets;
            // The number must be taken before the push, when the link count equals the index of
            // the new entry. A fixed target gets no link, but its equations are still consumed
            // below.
            const int link = freeTarget ? links() : -1;
            if (freeTarget) {
                linkFrame.push_back(f);
                linkTarget.push_back(t);
            }
            // Takes all equations of this target, so repeated observations of a pair share a link.
            // As t came from one of the lists, at least one index advances and the outer loop
            // ends.
            while (i < iEnd && a.eqTarget[static_cast<std::size_t>(a.byFrame[static_cast<std::size_t>(i)])] == t) {
                table[0].eqLink[static_cast<std::size_t>(a.byFrame[static_cast<std::size_t>(i++)])] = link;
            }
            while (j < jEnd && b.eqTarget[static_cast<std::size_t>(b.byFrame[static_cast<std::size_t>(j)])] == t) {
                table[1].eqLink[static_cast<std::size_t>(b.byFrame[static_cast<std::size_t>(j++)])] = link;
            }
        }
    }
    frameLinkStart[static_cast<std::size_t>(nf)] = links();

    std::vector<int> all(static_cast<std::size_t>(links()));
    std::iota(all.begin(), all.end(), 0);
    // Links were numbered frame by frame, so the stable sort leaves each target's links in
    // ascending frame order. Subtracting fixedTargets maps the free targets to buckets 0 to nt -
    // 1.
    bucketSort(all, nt, [&](int l) { return linkTarget[static_cast<std::size_t>(l)] - fixedTargets; },
               targetLinkStart, targetLinks);

    // Blocks per column frame c: every link of c, every link of the same target
    // from a frame r >= c; grouped by r, in target order within a block.
    struct Column {
        std::vector<int> rows, starts, linkCol, linkRow;
    };
    // Sized before the loop, so each parallel range writes only its own columns and the result
    // does not depend on how the ranges are split.
    std::vector<Column> columns(static_cast<std::size_t>(nf));
    Kyr::Tools::forEachRange(static_cast<std::size_t>(nf), [&](std::size_t begin, std::size_t end) {
        std::vector<int> r, lc, lr, order;
        for (int c = static_cast<int>(begin); c != static_cast<int>(end); ++c) {
            r.clear();
            lc.clear();
            lr.clear();
            const int cf = c + fixedFrames;
            for (int l = frameLinkStart[static_cast<std::size_t>(c)]; l < frameLinkStart[static_cast<std::size_t>(c) + 1];
                 ++l) {
                const int t = linkTarget[static_cast<std::size_t>(l)] - fixedTargets;
                for (int k = targetLinkStart[static_cast<std::size_t>(t)];
                     k < targetLinkStart[static_cast<std::size_t>(t) + 1]; ++k) {
                    const int other = targetLinks[static_cast<std::size_t>(k)];
                    const int rf = linkFrame[static_cast<std::size_t>(other)];
                    // Keeps each pair of frames once. A target seen by free frames 2, 4 and 5 adds
                    // rows 2, 4, 5 to column 2, rows 4, 5 to column 4 and row 5 to column 5.
                    if (rf >= cf) {
                        r.push_back(rf);
                        lc.push_back(l);
                        lr.push_back(other);
                    }
                }
            }
            order.resize(r.size());
            std::iota(order.begin(), order.end(), 0);
            // Stability keeps the target order within a row. Rows collected as 2, 4, 2, 5 are
            // visited in the order 0, 2, 1, 3, which gives blocks 2, 4, 5 starting at 0, 2, 3.
            std::stable_sort(order.begin(), order.end(), [&](int x, int y) { return r[static_cast<std::size_t>(x)] < r[static_cast<std::size_t>(y)]; });
            Column& col = columns[static_cast<std::size_t>(c)];
            col.linkCol.resize(order.size());
            col.linkRow.resize(order.size());
            for (std::size_t i = 0; i < order.size(); ++i) {
                const int o = order[i];
                if (i == 0 || r[static_cast<std::size_t>(o)] != col.rows.back()) {
                    col.rows.push_back(r[static_cast<std::size_t>(o)]);
                    col.starts.push_back(static_cast<int>(i));
                }
                col.linkCol[i] = lc[static_cast<std::size_t>(o)];
                col.linkRow[i] = lr[static_cast<std::size_t>(o)];
            }
            // Every free frame keeps its diagonal block.
            if (col.rows.empty() || col.rows.front() != cf) {
                // A link pairs with itself, so the diagonal is absent only when the frame has no
                // links at all. The inserted block then has no pairs, and start 0 is right.
                col.rows.insert(col.rows.begin(), cf);
                col.starts.insert(col.starts.begin(), 0);
            }
        }
    }, 1);

    // Joined serially in column order, because each column's position depends on the sizes of
    // those before it.
    colBlockStart.assign(static_cast<std::size_t>(nf) + 1, 0);
    blockRow.clear();
    blockCol.clear();
    pairStart.clear();
    pairLinkCol.clear();
    pairLinkRow.clear();
    for (int c = 0; c < nf; ++c) {
        const Column& col = columns[static_cast<std::size_t>(c)];
        colBlockStart[static_cast<std::size_t>(c)] = blocks();
        // Column starts are local and must be shifted: after a first column with 5 pairs, a local
        // start of 2 in the second becomes 7.
        const int base = static_cast<int>(pairLinkCol.size());
        for (std::size_t b = 0; b < col.rows.size(); ++b) {
            blockRow.push_back(col.rows[b]);
            blockCol.push_back(c + fixedFrames);
            pairStart.push_back(base + col.starts[b]);
        }
        pairLinkCol.insert(pairLinkCol.end(), col.linkCol.begin(), col.linkCol.end());
        pairLinkRow.insert(pairLinkRow.end(), col.linkRow.begin(), col.linkRow.end());
    }
    colBlockStart[static_cast<std::size_t>(nf)] = blocks();
    // The closing entry lets the pairs of block b be read as pairStart[b] up to pairStart[b + 1],
    // for the last block too.
    pairStart.push_back(static_cast<int>(pairLinkCol.size()));
}

} // namespace Tamv6m2p4i30t0
