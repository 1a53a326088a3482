/*
 * Walks a project tree, loads each scan object and prints a line for those with points, ending in
 * a digest by which two loads can be compared. listScans gathers the points a scan yields into a
 * list and scanDigest hashes the raw bytes of that list, so the digest depends on the reading
 * order and the record layout as well as the values.
 */
#include "ScanListing.h"

#include "TreeWalk.h"

#include "TamLib/IOMessages.h"
#include "TamLib/ScanPoints.h"
#include "TamLib/TreeObjects.h"

#include <cstdio>
#include <functional>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;

std::uint64_t scanDigest(const std::vector<Tam::ScanPoint>& records)
{
    std::uint64_t h = 1469598103934665603ull;
    const auto* bytes = reinterpret_cast<const unsigned char*>(records.data());
    for (std::size_t i = 0; i < records.size() * sizeof(Tam::ScanPoint); ++i) {
        h ^= bytes[i];
        h *= 1099511628211ull;
    }
    return h;
}

int listScans(const Tam::Object& root, std::ostream& out)
{
    int failed = 0;
    forEachInTree<Tam::PtSetObject>(root, [&](Tam::PtSetObject& scan) {
        const std::string name = scan.getFileNameBase().stringAnsi();
        const std::string id = scan.getScanId().str().stringAnsi();
        const int result = scan.loadData(-1);
        // A scan without stored points gets no line and does not count as failed; the return
        // leaves only this scan's callback.
        if (result == Tam::IOMessages::NoContext) return;
        if (result != Tam::IOMessages::Ok) {
            out << "scan " << name << ' ' << id << " error " << result << '\n';
            ++failed;
            return;
        }
        const Vek_1_1::SmartPtr<Tam::ScanDataInterf> data = scan.getScanDataInterf();
        std::vector<Tam::ScanPoint> records;
        // The casts come before the product, so a large grid does not overflow int.
        records.reserve(static_cast<std::size_t>(data->rows()) * static_cast<std::size_t>(data->cols()));
        Tam::ScanPoint p;
        for (int row = 0; row < data->rows(); ++row)
            for (int col = 0; col < data->cols(); ++col)
                if (data->readPoint(col, row, p)) records.push_back(p);
        char digest[17];
        std::snprintf(digest, sizeof(digest), "%016llx", static_cast<unsigned long long>(scanDigest(records)));
        out << "scan " << name << ' ' << id << ' ' << data->rows() << 'x' << data->cols() << ' ' << digest << '\n';
    });
    return failed;
}

} // namespace KyrHost
