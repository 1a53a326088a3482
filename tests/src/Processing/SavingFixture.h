// Shared set-up of the saving, point-cloud and conversion tests: the
// creators' fixture (a running plug-in, a sequence in a scratch folder) plus
// a scan repository in the test's own folder whose file writes can be made
// to fail, and frames that carry small organised scans.
#pragma once

#include "tests/support/CreatorFixture.h"

#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/Processing/FrameBasedScanCreator.h"

#include "TamLib/ScanDataRepository.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

namespace saving_test {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

// A repository whose writes fail for the files `failWhen` names.
class FailingRepository : public Tam::ScanDataRepository {
public:
    using ScanDataRepository::ScanDataRepository;
    std::function<bool(const std::filesystem::path&)> failWhen;

protected:
    bool writeFile(const std::filesystem::path& target, const std::function<bool(std::ostream&)>& content) override
    {
        if (failWhen && failWhen(target)) return false;
        return ScanDataRepository::writeFile(target, content);
    }
};

// Whether the path's file name holds `part`.
inline std::function<bool(const std::filesystem::path&)> nameHolds(std::string part)
{
    return [part](const std::filesystem::path& p) { return p.filename().string().find(part) != std::string::npos; };
}

// The record of point (col, row) of a test scan: a patch one metre in front
// of the camera; the last cell is a no-data point at the origin.
inline Tam::ScanPoint testRecord(int col, int row, int rows, int cols, int seed)
{
    Tam::ScanPoint p;
    if (row == rows - 1 && col == cols - 1) {
        p.b = 255;
        p.flags = 1;
        return p;
    }
    p.x = 0.01f * static_cast<float>(col - cols / 2) + 0.0001f * static_cast<float>(seed);
    p.y = 0.01f * static_cast<float>(row - rows / 2);
    p.z = 1.0f + 0.001f * static_cast<float>(row + col);
    p.normal = static_cast<std::uint16_t>((row * cols + col + seed) % 4096);
    p.r = static_cast<std::uint8_t>(seed * 40 + col);
    p.g = static_cast<std::uint8_t>(row);
    p.b = static_cast<std::uint8_t>(col * 3);
    p.flags = 1;
    return p;
}

inline std::vector<Tam::ScanPoint> gridRecords(const Tam::ScanDataInterf& data)
{
    std::vector<Tam::ScanPoint> out;
    Tam::ScanPoint p;
    for (int r = 0; r < data.rows(); ++r)
        for (int c = 0; c < data.cols(); ++c)
            if (data.readPoint(c, r, p)) out.push_back(p);
    return out;
}

inline bool sameRecords(const std::vector<Tam::ScanPoint>& a, const std::vector<Tam::ScanPoint>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Tam::ScanPoint)) == 0;
}

class SavingFixture : public creator_test::CreatorFixture {
protected:
    void SetUp() override
    {
        CreatorFixture::SetUp();
        project = projectPath();
        auto owned = std::make_unique<FailingRepository>(project);
        repository = owned.get();
        Tam::Models::instance().context(-1)->setScanRepository(std::move(owned));
        setOption(L"UnitTests", true);
    }

    void TearDown() override
    {
        Tam::Models::instance().context(-1)->setScanRepository(nullptr);
        CreatorFixture::TearDown();
    }

    // Where the repository lives; called once the scratch folder exists.
    virtual std::filesystem::path projectPath() { return scratchPath() / "project"; }

    // A frame at `centre` (looking along +z) that carries a rows x columns scan of `kind`.
    SmartPtr<Tam::Frame> addScanFrame(std::uint32_t index, const cv::Vec3d& centre, int rows, int cols,
                                      std::uint32_t kind = Tam::SparseScan, std::uint32_t flags = Tam::PoseValid,
                                      SmartPtr<Tam::Sequence> s = {})
    {
        if (!s) s = sequence;
        const creator_test::Pose pose = creator_test::lookingFrom(centre, 0.1 * index);
        poses[index] = pose;
        SmartPtr<Tam::Frame> f = addFrame(pose, flags | kind, index, s);
        const SmartPtr<Tam::ScanDataXYZ> scan = Tam::FrameBasedScanCreator::newScan(L"Tolvane", rows, cols, false);
        const SmartPtr<Tam::ScanDataInterf> data = scan->getScanDataInterf();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) data->writePoint(c, r, testRecord(c, r, rows, cols, static_cast<int>(index)));
        scan->setMaxDistance(5.0);
        Tam::FrameBasedScanCreator::attachScan(SmartPtr<Tam::Object>(s->frames()), f, scan, String());
        return f;
    }

    // A recording file the sequence can find (so that it counts as recorded).
    void giveRecording(const SmartPtr<Tam::Sequence>& s)
    {
        s->inQUARN();
        const auto file = project / "recording.qvr";
        std::filesystem::create_directories(project);
        std::ofstream(file) << "recording";
        if (auto* recording = dynamic_cast<Tam::RecordingFile*>(s->findChild(String(L"Recording"))))
            recording->setFilePath(String(file.string()));
    }

    // The coded errors the root holds with `code`.
    static int reported(int code)
    {
        int n = 0;
        for (const auto& e : Tam::Models::instance().theRoot()->exceptions()) n += e->code() == code;
        return n;
    }

    // The frame of index `index` (made by addScanFrame) places `p` there in the sequence, by the pose it was given.
    cv::Vec3d toSequence(std::uint32_t index, const cv::Vec3d& p) const { return poses.at(index).inverse().apply(p); }

    std::map<std::uint32_t, creator_test::Pose> poses; // of the frames addScanFrame made, by index
    std::filesystem::path project;
    FailingRepository* repository = nullptr;
};

} // namespace saving_test
