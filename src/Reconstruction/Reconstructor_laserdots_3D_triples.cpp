// Correspondences of dots in the two cameras and beams of the projector along
// the rectified epipolar lines, and the resolution of shared points.
#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

#include "src/Base/ParallelLoop.h"
#include "src/Base/VgLogging.h"
#include "src/Reconstruction/Reconstructor_laserdots_3D.h"

namespace {

constexpr double kBucketRange = 4000.0;
// Points per task of the per-point loops.
constexpr std::size_t kGrain = 512;
// Camera-0 dots per task of the search, which keeps each chunk's triples
// apart so that they can be joined in camera-0 order.
constexpr std::size_t kSearchChunk = 256;

// key[p] before key[q], ties by index (keys not a number are not allowed).
bool keyBefore(const std::vector<float>& key, std::int32_t p, std::int32_t q)
{
    const float kp = key[static_cast<std::size_t>(p)], kq = key[static_cast<std::size_t>(q)];
    return kp < kq || (kp == kq && p < q);
}

// A float's bit pattern as an unsigned number that orders as the floats do
// (-0 as +0; v must be a number).
std::uint32_t orderedBits(float v)
{
    const auto u = std::bit_cast<std::uint32_t>(v == 0.0f ? 0.0f : v);
    return (u & 0x80000000u) != 0 ? ~u : u | 0x80000000u;
}

// Indices 0 .. n - 1 of key (no not-a-number) by key, ties by index: a
// stable radix sort of the keys' ordered bits, 11 bits a pass.
void orderByKey(const std::vector<float>& key, std::vector<std::int32_t>& order)
{
    const std::size_t n = key.size();
    // The key in the high half, the index in the low half.
    std::vector<std::uint64_t> items(n), spare(n);
    for (std::size_t i = 0; i < n; ++i)
        items[i] = (std::uint64_t{orderedBits(key[i])} << 32) | i;
    constexpr int kDigitBits = 11;
    constexpr std::uint64_t kDigitMask = (1u << kDigitBits) - 1;
    for (int shift = 32; shift < 64; shift += kDigitBits) {
        std::array<std::size_t, 1u << kDigitBits> slot{};
        for (const std::uint64_t item : items)
            ++slot[(item >> shift) & kDigitMask];
        if (std::find(slot.begin(), slot.end(), n) != slot.end())
            continue; // one digit for all: this pass moves nothing
        std::exclusive_scan(slot.begin(), slot.end(), slot.begin(), std::size_t{0});
        for (const std::uint64_t item : items)
            spare[slot[(item >> shift) & kDigitMask]++] = item;
        items.swap(spare);
    }
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        order[i] = static_cast<std::int32_t>(items[i] & 0xFFFFFFFFu);
}

// Brings order (of key, as orderByKey gives it) up to date from its last
// state: by insertion while that costs less than ordering afresh.
void updateOrder(const std::vector<float>& key, std::vector<std::int32_t>& order)
{
    const std::size_t count = key.size();
    if (order.size() == count) {
        std::size_t moves = 0;
        const std::size_t budget = 16 * count;
        for (std::size_t i = 1; i < count && moves <= budget; ++i) {
            const std::int32_t item = order[i];
            std::size_t j = i;
            for (; j > 0 && keyBefore(key, item, order[j - 1]); --j)
                order[j] = order[j - 1];
            order[j] = item;
            moves += i - j;
        }
        if (moves <= budget)
            return;
    }
    orderByKey(key, order);
}

} // namespace

void Reconstructor_laserdots_3D::setViewCoordinates(view_type& view, const std::vector<cv::Point2f>& pts,
                                                    std::span<const int> pairs)
{
    if (&view.coordinates != &pts)
        view.coordinates = pts;
    const std::size_t count = view.coordinates.size();
    view.pointCount = static_cast<std::int64_t>(count);
    view.usage.assign(count, 0);
    // The rectifying homographies of the pairs set up.
    struct Rectification {
        std::vector<cv::Point2f>* out;
        cv::Matx33d H;
    };
    std::vector<Rectification> rectifications;
    for (const int b : pairs) {
        view.rectified[b].clear();
        if (view.rectP[b].empty() || view.rectR[b].empty())
            continue;
        const cv::Matx33d P(view.rectP[b](cv::Rect(0, 0, 3, 3)));
        rectifications.push_back({&view.rectified[b], P * cv::Matx33d(view.rectR[b])});
    }
    if (!view.sensor) {
        view.normalized.clear();
        return;
    }
    view.normalized.resize(count);
    for (const Rectification& r : rectifications)
        r.out->resize(count);
    // Undistorted and rectified chunk by chunk, while the chunk is at hand.
    Kyr::Tools::forEachRange(count, [&](std::size_t begin, std::size_t end) {
        const std::vector<cv::Point2f> chunk(view.coordinates.begin() + static_cast<std::ptrdiff_t>(begin),
                                             view.coordinates.begin() + static_cast<std::ptrdiff_t>(end));
        std::vector<cv::Point2f> normalized;
        view.sensor->undistortPoints(chunk, normalized);
        std::copy(normalized.begin(), normalized.end(), view.normalized.begin() + static_cast<std::ptrdiff_t>(begin));
        for (const Rectification& r : rectifications)
            for (std::size_t i = begin; i != end; ++i) {
                const cv::Vec3d q = r.H * cv::Vec3d(view.normalized[i].x, view.normalized[i].y, 1.0);
                (*r.out)[i] = cv::Point2f(static_cast<float>(q[0] / q[2]), static_cast<float>(q[1] / q[2]));
            }
    }, kGrain);
}

void Reconstructor_laserdots_3D::buildBuckets(int a, int b, int c, bool sort)
{
    view_type& A = views[a];
    const double width = tolerance(a, b);
    A.bucketWidth[b] = width;
    A.bucketMin[b] = -kBucketRange;
    A.bucketMax[b] = kBucketRange;
    const int n = static_cast<int>(std::ceil((A.bucketMax[b] - A.bucketMin[b]) / width)) + 1;
    std::vector<std::int32_t>& start = A.buckets.start;
    start.assign(static_cast<std::size_t>(n) + 1, 0);
    A.buckets.index.clear();
    const std::size_t count = A.coordinates.size();
    if (A.rectified[b].size() != count) {
        packBuckets(a, b, c);
        return;
    }
    const bool sorted = sort && A.rectified[c].size() == count;
    // A point goes to its nearest bucket and both neighbours. Group g holds
    // the points whose nearest bucket is g - 1 (-1 .. n; -1 for none), so
    // bucket k takes groups k, k + 1 and k + 2. The key is across(c), not a
    // number as infinity.
    std::vector<int> group(count);
    std::vector<float> key(sorted ? count : 0);
    Kyr::Tools::forEachIndex(count, [&](std::size_t i) {
        const double pos = std::ceil((A.across(b, static_cast<int>(i)) - A.bucketMin[b]) / width - 0.5);
        group[i] = pos >= -1.0 && pos <= n ? static_cast<int>(pos) + 1 : -1;
        if (sorted) {
            const float v = A.across(c, static_cast<int>(i));
            key[i] = std::isnan(v) ? std::numeric_limits<float>::infinity() : v;
        }
    }, kGrain);
    // The buckets' sizes and, beside them, the order to fill them in.
    // Filled in their order along across(c), the buckets come out sorted by
    // it, ties by index. The projector's points move little from one
    // compensation to the next, so its order is kept from call to call.
    std::vector<std::int32_t> cameraOrder;
    std::vector<std::int32_t>& order = a == 2 ? m_projectorOrder : cameraOrder;
    Kyr::Tools::invokeBoth(
        [&] {
            std::vector<std::int32_t> groupSize(static_cast<std::size_t>(n) + 2, 0);
            for (const int g : group)
                if (g >= 0)
                    ++groupSize[static_cast<std::size_t>(g)];
            for (std::size_t k = 0; k < static_cast<std::size_t>(n); ++k)
                start[k + 1] = start[k] + groupSize[k] + groupSize[k + 1] + groupSize[k + 2];
        },
        [&] {
            if (!sorted)
                return;
            if (a == 2)
                updateOrder(key, order);
            else
                orderByKey(key, order);
        });
    std::vector<std::int32_t>& index = A.buckets.index;
    index.resize(static_cast<std::size_t>(start.back()));
    std::vector<std::int32_t> cursor(start.begin(), start.end() - 1);
    const auto fill = [&](std::size_t i) {
        const int g = group[i];
        if (g < 0)
            return;
        for (int k = std::max(g - 2, 0); k <= std::min(g, n - 1); ++k)
            index[static_cast<std::size_t>(cursor[static_cast<std::size_t>(k)]++)] = static_cast<std::int32_t>(i);
    };
    if (sorted)
        for (const std::int32_t i : order)
            fill(static_cast<std::size_t>(i));
    else
        for (std::size_t i = 0; i < count; ++i)
            fill(i);
    packBuckets(a, b, c);
}

void Reconstructor_laserdots_3D::packBuckets(int a, int b, int c)
{
    const view_type& A = views[a];
    std::vector<BucketEntry>& packed = m_packed[a];
    packed.resize(A.buckets.index.size());
    const bool withSortPair = A.rectified[c].size() == A.coordinates.size();
    Kyr::Tools::forEachIndex(packed.size(), [&](std::size_t e) {
        const std::int32_t i = A.buckets.index[e];
        packed[e] = {i, A.across(b, i), A.along(b, i), withSortPair ? A.across(c, i) : 0.f,
                     withSortPair ? A.along(c, i) : 0.f};
    }, kGrain);
}

int Reconstructor_laserdots_3D::bucketIndex(int b, int a, double value) const
{
    const view_type& B = views[b];
    const double pos = std::ceil((value - B.bucketMin[a]) / B.bucketWidth[a] - 0.5);
    // Out-of-range values map to -1, which no bucket has.
    if (!(pos >= -1.0 && pos < static_cast<double>(B.buckets.size()) + 1.0))
        return -1;
    return static_cast<int>(pos);
}

void Reconstructor_laserdots_3D::set_coordinates(const std::vector<cv::Point2f>& dots0,
                                                 const std::vector<cv::Point2f>& dots1)
{
    // The cameras' views, and beside them the projector's when a
    // compensation left it to be brought up to date; the three write
    // nothing in common.
    const auto cameras = [&] {
        Kyr::Tools::invokeBoth(
            [&] {
                constexpr int kPairs[] = {1, 2};
                setViewCoordinates(views[0], dots0, std::span(kPairs, hasLaserBeams ? 2 : 1));
            },
            [&] {
                constexpr int kPairs[] = {0, 2};
                setViewCoordinates(views[1], dots1, std::span(kPairs, hasLaserBeams ? 2 : 1));
                buildBuckets(1, 0, 2, hasLaserBeams);
            });
    };
    if (m_projectorViewPending)
        Kyr::Tools::invokeBoth(cameras, [&] { refreshProjectorView(); });
    else
        cameras();
}

void Reconstructor_laserdots_3D::set_coordinatesPro0(std::vector<cv::Point2f> beams)
{
    views[2].coordinates = std::move(beams);
    views[2].pointCount = static_cast<std::int64_t>(views[2].coordinates.size());
    m_projectorViewPending = true;
}

void Reconstructor_laserdots_3D::refreshProjectorView()
{
    if (!m_projectorViewPending)
        return;
    m_projectorViewPending = false;
    view_type& v = views[2];
    constexpr int kPairs[] = {0, 1};
    setViewCoordinates(v, v.coordinates, std::span(kPairs, hasLaserBeams ? 2 : 0));
    if (hasLaserBeams)
        buildBuckets(2, 0, 1, true);
}

void Reconstructor_laserdots_3D::find_triple_correspondences()
{
    refreshProjectorView();
    views[0].usage.assign(views[0].coordinates.size(), 0);
    views[1].usage.assign(views[1].coordinates.size(), 0);
    if (hasLaserBeams)
        views[2].usage.assign(views[2].coordinates.size(), 0);
    const view_type& v0 = views[0];
    const std::size_t count = v0.coordinates.size();
    if (v0.rectified[1].size() != count || (hasLaserBeams && v0.rectified[2].size() != count)) {
        triples.clear();
        return;
    }

    // Each chunk of camera-0 dots is searched on its own; the chunks are then
    // joined in order, so the triples keep camera-0 order.
    struct Chunk {
        std::vector<triple_correspondence_type> found;
        std::vector<int> outOfRange; // camera-0 dots whose buckets do not exist
    };
    std::vector<Chunk> chunks((count + kSearchChunk - 1) / kSearchChunk);
    Kyr::Tools::forEachIndex(chunks.size(), [&](std::size_t c) {
        Chunk& chunk = chunks[c];
        chunk.found.reserve(2 * kSearchChunk);
        const int end = static_cast<int>(std::min(count, (c + 1) * kSearchChunk));
        for (int i0 = static_cast<int>(c * kSearchChunk); i0 < end; ++i0)
            if (!find_intersection(i0, bucketIndex(1, 0, v0.across(1, i0)),
                                   hasLaserBeams ? bucketIndex(2, 0, v0.across(2, i0)) : 0, chunk.found))
                chunk.outOfRange.push_back(i0);
    }, 1);

    std::vector<std::size_t> offset(chunks.size() + 1, 0);
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        for (const int i0 : chunks[c].outOfRange) {
            KYR_LOG(1000, L" findIntersection can fail: corr1 %d (%d)  corr2 %d (%d)",
                    bucketIndex(1, 0, v0.across(1, i0)), static_cast<int>(views[1].buckets.size()),
                    hasLaserBeams ? bucketIndex(2, 0, v0.across(2, i0)) : 0, static_cast<int>(views[2].buckets.size()));
            KYR_LOG(1000, L" findIntersection cam0 idx %d img pos %f %f", i0, v0.coordinates[i0].x,
                    v0.coordinates[i0].y);
        }
        offset[c + 1] = offset[c] + chunks[c].found.size();
    }
    // Joined in chunk order over the last frame's triples (so that only
    // slots beyond them are built); a chunk's camera-0 dots are its own, the
    // other views' points are shared and counted afterwards.
    triples.resize(offset.back());
    Kyr::Tools::forEachIndex(chunks.size(), [&](std::size_t c) {
        std::copy(chunks[c].found.begin(), chunks[c].found.end(),
                  triples.begin() + static_cast<std::ptrdiff_t>(offset[c]));
        for (const triple_correspondence_type& t : chunks[c].found)
            ++views[0].usage[t.idx0];
    }, 1);
    for (const triple_correspondence_type& t : triples) {
        ++views[1].usage[t.idx1];
        if (hasLaserBeams)
            ++views[2].usage[t.idx2];
    }
}

bool Reconstructor_laserdots_3D::find_intersection(int i0, int b1, int b2,
                                                   std::vector<triple_correspondence_type>& result) const
{
    const view_type& v0 = views[0];
    const BucketEntry* const p1 = m_packed[1].data();
    const BucketEntry* const p2 = m_packed[2].data();
    if (b1 < 0 || b1 >= static_cast<int>(views[1].buckets.size()) ||
        (hasLaserBeams && (b2 < 0 || b2 >= static_cast<int>(views[2].buckets.size()))))
        return false;
    const BucketEntry* const begin1 = p1 + views[1].buckets.start[b1];
    const BucketEntry* const end1 = p1 + views[1].buckets.start[b1 + 1];
    const double across01 = v0.across(1, i0);
    const double tol01 = tolerance(0, 1);

    if (!hasLaserBeams) {
        const BucketEntry* candidate = nullptr;
        int count = 0;
        for (const BucketEntry* e = begin1; e != end1; ++e) {
            if (std::abs(across01 - e->across) <= tol01) {
                candidate = e;
                ++count;
            }
        }
        if (count == 1) {
            triple_correspondence_type t;
            t.idx0 = i0;
            t.idx1 = candidate->index;
            t.idx2 = 0;
            t.valid = 1;
            t.d01 = across01 - candidate->across;
            result.push_back(t);
        }
        return true;
    }

    // Camera 1's bucket is sorted by across(1, 2), the projector's by
    // across(2, 1): the window of projector candidates only moves forward.
    const BucketEntry* const begin2 = p2 + views[2].buckets.start[b2];
    const BucketEntry* const end2 = p2 + views[2].buckets.start[b2 + 1];
    const double a01 = v0.along(1, i0);
    const double a02 = v0.along(2, i0);
    const double across02 = v0.across(2, i0);
    const double tol12 = tolerance(1, 2);
    const double tol02 = tolerance(0, 2);
    const bool negative02 = v0.rectQ[2].at<double>(3, 2) < 0;
    const bool negative12 = views[1].rectQ[2].at<double>(3, 2) < 0;
    const BucketEntry* lower = begin2;
    const BucketEntry* upper = begin2;
    for (const BucketEntry* e1 = begin1; e1 != end1; ++e1) {
        if (!(a01 <= e1->along))
            continue;
        const double d01 = across01 - e1->across;
        if (std::abs(d01) > tol01)
            continue;
        const double c = e1->acrossSort;
        while (lower != end2 && lower->acrossSort < c - tol12)
            ++lower;
        upper = std::max(upper, lower);
        while (upper != end2 && upper->acrossSort <= c + tol12)
            ++upper;
        const double along12 = e1->alongSort;
        for (const BucketEntry* e2 = lower; e2 != upper; ++e2) {
            const double along20 = e2->along;
            if (negative02 ? !(a02 <= along20) : !(along20 <= a02))
                continue;
            const double along21 = e2->alongSort;
            if (negative12 ? !(along12 <= along21) : !(along21 <= along12))
                continue;
            const double d12 = c - e2->acrossSort;
            const double d02 = across02 - e2->across;
            if (std::abs(d12) > tol12 || std::abs(d02) > tol02)
                continue;
            triple_correspondence_type t;
            t.idx0 = i0;
            t.idx1 = e1->index;
            t.idx2 = e2->index;
            t.valid = 0;
            t.d12 = d12;
            t.d01 = d01;
            t.d02 = d02;
            result.push_back(t);
        }
    }
    return true;
}

void Reconstructor_laserdots_3D::resolveAmbiguities()
{
    // The counters move in and back: the search sets them again each time.
    std::array<std::vector<std::int32_t>, 3> usage{std::move(views[0].usage), std::move(views[1].usage),
                                                   std::move(views[2].usage)};
    resolveAmbiguities(triples, usage, hasLaserBeams, m_settings.resolveAmbiguities);
    for (int v = 0; v < 3; ++v)
        views[v].usage = std::move(usage[v]);
}

void Reconstructor_laserdots_3D::resolveAmbiguities(std::vector<triple_correspondence_type>& triples,
                                                    const std::array<std::vector<std::int32_t>, 3>& usage,
                                                    bool hasLaserBeams, bool resolve)
{
    const std::vector<std::int32_t>& u0 = usage[0];
    const std::vector<std::int32_t>& u1 = usage[1];
    const std::vector<std::int32_t>& u2 = usage[2];
    if (!resolve) {
        Kyr::Tools::forEachIndex(triples.size(), [&](std::size_t i) {
            triple_correspondence_type& t = triples[i];
            t.valid = (u0[t.idx0] == 1 && u1[t.idx1] == 1 && (!hasLaserBeams || u2[t.idx2] == 1)) ? 1 : 0;
        }, kGrain);
        return;
    }
    if (!hasLaserBeams)
        return;

    // The first and third passes read the counters only and run on the task
    // pool; the second, which changes them, runs in triple order.
    std::array<std::vector<std::int32_t>, 3> count = usage;
    std::array<std::vector<std::int32_t>, 3> removed;
    for (int v = 0; v < 3; ++v)
        removed[v].assign(count[v].size(), 0);

    Kyr::Tools::forEachIndex(triples.size(), [&](std::size_t i) {
        triple_correspondence_type& t = triples[i];
        const int c0 = count[0][t.idx0], c1 = count[1][t.idx1], c2 = count[2][t.idx2];
        t.valid = (c0 == 2 && c1 == 2 && c2 == 2) ? -1 : (c0 >= 2 && c1 >= 2 && c2 >= 2) ? -2 : 0;
    }, kGrain);
    for (const triple_correspondence_type& t : triples) {
        if (t.valid >= 0)
            continue;
        --count[0][t.idx0];
        --count[1][t.idx1];
        --count[2][t.idx2];
        ++removed[0][t.idx0];
        ++removed[1][t.idx1];
        ++removed[2][t.idx2];
    }
    std::atomic<int> skipped{0}, count222{0}, countOver{0}, count221{0}, count211{0}, good{0};
    Kyr::Tools::forEachRange(triples.size(), [&](std::size_t begin, std::size_t end) {
        int nSkipped = 0, n222 = 0, nOver = 0, n221 = 0, n211 = 0, nGood = 0;
        for (std::size_t i = begin; i != end; ++i) {
            triple_correspondence_type& t = triples[i];
            if (t.valid < 0) {
                t.valid = 0;
                ++nSkipped;
                continue;
            }
            const int c0 = count[0][t.idx0], c1 = count[1][t.idx1], c2 = count[2][t.idx2];
            if (c0 == 2 && c1 == 2 && c2 == 2)
                ++n222;
            if (c0 >= 3 || c1 >= 3 || c2 >= 3) {
                ++nOver;
            } else {
                const int sum = c0 + c1 + c2;
                n221 += sum == 5;
                n211 += sum == 4;
            }
            if (c0 != 1 || c1 != 1 || c2 != 1) {
                t.valid = 0;
                continue;
            }
            ++nGood;
            const bool untouched = removed[0][t.idx0] == 0 && removed[1][t.idx1] == 0 && removed[2][t.idx2] == 0;
            t.valid = untouched ? 1 : -1;
        }
        skipped += nSkipped;
        count222 += n222;
        countOver += nOver;
        count221 += n221;
        count211 += n211;
        good += nGood;
    }, kGrain);
    KYR_LOG(1000, L" %d triples found - %d skipped - %d with 2 2 2 counters)", static_cast<int>(triples.size()),
            skipped.load(), count222.load());
    KYR_LOG(1000, L" %d triples with at least one point >2 usage ", countOver.load());
    KYR_LOG(1000, L" %d triples with 221 - %d triples with 211 ", count221.load(), count211.load());
    KYR_LOG(1000, L" good: %d", good.load());
}
