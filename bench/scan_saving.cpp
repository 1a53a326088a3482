// Saving and reloading scan files, beside a plain write and read of the same
// bytes, and filing a cloud into the octree database, beside Open3D's octree
// on the same points (that row is skipped when Open3D was not found at
// configure time). Rates are per wall-clock second: the writes wait on the
// disk and the database build runs on TBB threads.
//
// Scan files: one frame scan of the scanner's depth size (640 x 480 points,
// 18-byte records, 5.5 MB) written through the repository (a part file
// renamed into place, with its checksum and its metadata file) and loaded
// back (checksum tested). The plain rows write and read the record bytes
// with one stream call each; the checksum row reads them and takes their
// CRC-32 as a reload does.
//
// Octree: 10 scans of 100,000 points on a wavy surface about one metre wide,
// 1 mm noise. The database build files them into leaves of at most 32,768
// points and 0.1 m edge and writes them to disk; Open3D's octree (depth 4:
// 0.0625 m leaves on that box) is built in memory only.
#include "src/Processing/FrameBasedScanCreator.h"

#include "TamLib/Octree.h"
#include "TamLib/ScanDataRepository.h"
#include "TamLib/ScanDataXYZ.h"

#include <benchmark/benchmark.h>

#ifdef KYR_BENCH_OPEN3D
#include <open3d/geometry/Octree.h>
#include <open3d/geometry/PointCloud.h>
#endif

#include <unistd.h>
#include <zlib.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

constexpr int kRows = 480, kCols = 640;

std::filesystem::path scratch(const char* name)
{
    const auto dir = std::filesystem::temp_directory_path() / ("kyr-bench-" + std::to_string(::getpid())) / name;
    std::filesystem::create_directories(dir);
    return dir;
}

void removeScratch(const std::filesystem::path& dir)
{
    std::filesystem::remove_all(dir);
    std::error_code ec;
    std::filesystem::remove(dir.parent_path(), ec);  // once the last one is gone
}

// A scan of rows x cols points on a wavy surface, shifted by `shift` along x.
SmartPtr<ScanDataXYZ> surfaceScan(int rows, int cols, double shift, std::mt19937& rng)
{
    std::normal_distribution<float> noise(0.0f, 0.001f);
    const SmartPtr<ScanDataXYZ> scan = FrameBasedScanCreator::newScan(L"Tolvane", rows, cols, true);
    const SmartPtr<ScanDataInterf> data = scan->getScanDataInterf();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            ScanPoint p;
            p.x = static_cast<float>(shift + 0.1 * c / cols) + noise(rng);
            p.y = static_cast<float>(1.0 * r / rows) + noise(rng);
            p.z = static_cast<float>(1.0 + 0.05 * std::sin(7.0 * p.x) * std::cos(5.0 * p.y)) + noise(rng);
            p.normal = static_cast<std::uint16_t>(r * cols + c);
            p.r = static_cast<std::uint8_t>(c);
            p.g = static_cast<std::uint8_t>(r);
            p.flags = ScanPoint::kColorValid;
            data->writePoint(c, r, p);
        }
    return scan;
}

std::vector<ScanPoint> records(const ScanDataInterf& data)
{
    std::vector<ScanPoint> out(static_cast<std::size_t>(data.rows()) * static_cast<std::size_t>(data.cols()));
    for (int r = 0; r < data.rows(); ++r)
        for (int c = 0; c < data.cols(); ++c) data.readPoint(c, r, out[static_cast<std::size_t>(r) * data.cols() + c]);
    return out;
}

constexpr std::int64_t kScanBytes = std::int64_t{kRows} * kCols * sizeof(ScanPoint);

void BM_SaveScanFiles(benchmark::State& state)
{
    std::mt19937 rng(1);
    const auto dir = scratch("save");
    ScanDataRepository repository(dir);
    const SmartPtr<ScanDataXYZ> scan = surfaceScan(kRows, kCols, 0.0, rng);
    const auto data = dir / "RawScans" / "frame.scan", meta = dir / "RawScans" / "frame.meta";
    for (auto _ : state)
        if (repository.writeScanFiles(*scan->getScanDataInterf(), *scan, data, meta) != 0)
            state.SkipWithError("write failed");
    state.SetBytesProcessed(state.iterations() * kScanBytes);
    removeScratch(dir);
}
BENCHMARK(BM_SaveScanFiles)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReloadScanFile(benchmark::State& state)
{
    std::mt19937 rng(1);
    const auto dir = scratch("reload");
    ScanDataRepository repository(dir);
    const SmartPtr<ScanDataXYZ> scan = surfaceScan(kRows, kCols, 0.0, rng);
    const auto file = dir / "RawScans" / "frame.scan";
    repository.writeScanFiles(*scan->getScanDataInterf(), *scan, file, dir / "RawScans" / "frame.meta");
    ScanDataInterf stored(file);
    for (auto _ : state) {
        stored.unload();
        if (stored.load(-1) != 0) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(stored.rows());
    }
    state.SetBytesProcessed(state.iterations() * kScanBytes);
    removeScratch(dir);
}
BENCHMARK(BM_ReloadScanFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainWrite(benchmark::State& state)
{
    std::mt19937 rng(1);
    const auto dir = scratch("plain-write");
    const std::vector<ScanPoint> bytes = records(*surfaceScan(kRows, kCols, 0.0, rng)->getScanDataInterf());
    for (auto _ : state) {
        std::ofstream out(dir / "frame.bin", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), kScanBytes);
        if (!out) state.SkipWithError("write failed");
    }
    state.SetBytesProcessed(state.iterations() * kScanBytes);
    removeScratch(dir);
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

// A plain read of the record bytes into new memory, with or without the
// check a reload makes (zlib's CRC-32 of the bytes).
void plainRead(benchmark::State& state, const char* name, bool checksum)
{
    std::mt19937 rng(1);
    const auto dir = scratch(name);
    const std::vector<ScanPoint> bytes = records(*surfaceScan(kRows, kCols, 0.0, rng)->getScanDataInterf());
    std::ofstream(dir / "frame.bin", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), kScanBytes);
    for (auto _ : state) {
        std::vector<ScanPoint> in(bytes.size());
        std::ifstream file(dir / "frame.bin", std::ios::binary);
        file.read(reinterpret_cast<char*>(in.data()), kScanBytes);
        if (!file) state.SkipWithError("read failed");
        benchmark::DoNotOptimize(in.data());
        if (checksum)
            benchmark::DoNotOptimize(crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(in.data()),
                                           static_cast<uInt>(kScanBytes)));
    }
    state.SetBytesProcessed(state.iterations() * kScanBytes);
    removeScratch(dir);
}

void BM_PlainRead(benchmark::State& state) { plainRead(state, "plain-read", false); }
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer of BM_ReloadScanFile, which tests the file's checksum.
void BM_PlainReadWithChecksum(benchmark::State& state) { plainRead(state, "plain-read-crc", true); }
BENCHMARK(BM_PlainReadWithChecksum)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kCloudScans = 10, kCloudRows = 250, kCloudCols = 400;
constexpr std::int64_t kCloudPoints = std::int64_t{kCloudScans} * kCloudRows * kCloudCols;

std::vector<SmartPtr<ScanDataXYZ>> cloudScans()
{
    std::mt19937 rng(2);
    std::vector<SmartPtr<ScanDataXYZ>> scans;
    for (int s = 0; s < kCloudScans; ++s) scans.push_back(surfaceScan(kCloudRows, kCloudCols, 0.1 * s, rng));
    return scans;
}

void BM_OctreeDatabaseBuild(benchmark::State& state)
{
    const std::vector<SmartPtr<ScanDataXYZ>> scans = cloudScans();
    std::vector<SmartPtr<ScanDataInterf>> interfaces;
    for (const auto& s : scans) interfaces.push_back(s->getScanDataInterf());
    SmartPtr<OctreeBuilderParameters> parameters(new OctreeBuilderParameters());
    parameters->init(CreateType::Default, nullptr);
    const auto dir = scratch("octree");
    for (auto _ : state) {
        SmartPtr<ScanPointOctDataBase> database;
        if (OctreeBuilder(*parameters, nullptr).buildDataBase(interfaces, dir, database) != 0)
            state.SkipWithError("build failed");
        benchmark::DoNotOptimize(database.get());
    }
    state.SetItemsProcessed(state.iterations() * kCloudPoints);
    removeScratch(dir);
}
BENCHMARK(BM_OctreeDatabaseBuild)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Open3DOctree(benchmark::State& state)
{
#ifdef KYR_BENCH_OPEN3D
    open3d::geometry::PointCloud cloud;
    for (const auto& s : cloudScans())
        for (const ScanPoint& p : records(*s->getScanDataInterf())) {
            cloud.points_.emplace_back(p.x, p.y, p.z);
            cloud.colors_.emplace_back(p.r / 255.0, p.g / 255.0, p.b / 255.0);
        }
    for (auto _ : state) {
        open3d::geometry::Octree octree(4);
        octree.ConvertFromPointCloud(cloud);
        benchmark::DoNotOptimize(octree.root_node_.get());
    }
    state.SetItemsProcessed(state.iterations() * kCloudPoints);
#else
    for (auto _ : state) {
    }
    state.SkipWithError("Open3D not found when configured");
#endif
}
BENCHMARK(BM_Open3DOctree)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
