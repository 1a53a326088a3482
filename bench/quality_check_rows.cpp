// The quality check's report of a marker-distance file of many rows: the
// pair entries of "MarkerDistances" and "MarkerDistancesFrameWise" that
// checkMarkerDistances and checkMarkerDistancesFrameWise add, one numbered
// entry per row, then the report XML written once. The argument is the
// number of rows; every pair is measured and within tolerance.
#include "tests/support/ScratchFolder.h"

#include "src/Base/VgCalibrationReport.h"
#include "src/Production/FinalQualityCheck.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using Vek_1_1::String;

namespace {

std::vector<Tamv6m2p4i30t0::MarkerDistance> measuredPairs(int rows)
{
    std::vector<Tamv6m2p4i30t0::MarkerDistance> pairs;
    pairs.reserve(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i) {
        Tamv6m2p4i30t0::MarkerDistance pair(String(L"Marker_" + std::to_wstring(i)),
                                            String(L"Marker_" + std::to_wstring(i + 1)), 0.5, 0.5001);
        pair.measurements1 = pair.measurements2 = 40;
        pairs.push_back(pair);
    }
    return pairs;
}

void BM_MarkerDistanceRows(benchmark::State& state)
{
    const scratch_test::ScratchFolder folder("bench-fqc-rows");
    const auto pairs = measuredPairs(static_cast<int>(state.range(0)));
    const String report((folder.path() / "FQCReport.xml").wstring());
    for (auto _ : state) {
        VgCalibrationReport::startService(report);
        Production::FinalQualityCheck check;
        check.checkMarkerDistances(pairs);
        check.checkMarkerDistancesFrameWise(nullptr, pairs);
        VgCalibrationReport::writeXml();
        VgCalibrationReport::stopService(false);
    }
    state.counters["rows"] = static_cast<double>(pairs.size());
}

} // namespace

BENCHMARK(BM_MarkerDistanceRows)->Arg(1000)->Arg(4000)->Arg(16000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);
