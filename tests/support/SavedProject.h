// A processed sequence saved into a project folder, for tests that run the
// host program on it: three frames with organised scans (6, 7 and 8 rows of
// 7 columns), saved, then (unless asked not to) made into a point cloud, in a model context of its
// own whose repository is the project folder; the sequence sits in the
// root's scans folder and the tree is written as the host writes a project
// ("project.kyrp").
#pragma once

#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/Processing/FrameBasedScanCreator.h"
#include "src/Processing/SaveSequence.h"
#include "src/Processing/SequencePointCloud.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"
#include "TamLib/TreeObjects.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace HostTest {

class SavedProject {
public:
    static constexpr std::uint32_t kFrames = 3;
    static constexpr int kCols = 7;
    static int rowsOf(std::uint32_t frame) { return 6 + static_cast<int>(frame); }

    // Frame i's transform (its camera into the sequence): it sits 0.1 m
    // further along -x for each step.
    static Vek_1_1::Mat4d<double> pose(std::uint32_t frame)
    {
        Vek_1_1::Mat4d<double> pose = Vek_1_1::Mat4d<double>::identity();
        pose[12] = -0.1 * frame;
        return pose;
    }

    // The record at (c, r) of frame i's scan: every other point coloured,
    // the others with a reflectance in r and g.
    static Tamv6m2p4i30t0::ScanPoint record(int r, int c, std::uint32_t i)
    {
        Tamv6m2p4i30t0::ScanPoint p;
        p.x = 0.0123f * static_cast<float>(c) - 0.05f;
        p.y = 0.0071f * static_cast<float>(r) + 1e-7f * static_cast<float>(i);
        p.z = 0.9f + 0.00137f * static_cast<float>(r * c);
        p.normal = static_cast<std::uint16_t>(0x2000 | (r * 131 + c * 7));
        p.r = static_cast<std::uint8_t>(17 * c);
        p.g = static_cast<std::uint8_t>(29 * r);
        p.b = static_cast<std::uint8_t>(i);
        p.flags = static_cast<std::uint8_t>((r + c) % 2);
        return p;
    }

    // `pointCloud` false stops after the save: the frames keep their scans.
    explicit SavedProject(const std::filesystem::path& folder, bool pointCloud = true)
    {
        namespace Tam = Tamv6m2p4i30t0;
        using Vek_1_1::SmartPtr;
        using Vek_1_1::String;
        Tam::Models& models = Tam::Models::instance();
        m_previous = models.context()->id();
        models.setCurrentContext(models.addContext());
        models.context()->setScanRepository(std::make_unique<Tam::ScanDataRepository>(folder));
        sequence = SmartPtr<Tam::Sequence>(new Tam::Sequence());
        sequence->init();
        sequence->setName(Tam::Sequence::decorateName(String(L"Scan-01")));
        sequence->flags(Tam::Sequence::Started3D | Tam::Sequence::DepthDelivered | Tam::Sequence::Sparse3DChannel);
        sequence->processState(Tam::Sequence::Replayed);
        models.theRoot()->inqDefaultScansFolder()->addChild(SmartPtr<Tam::Object>(sequence.get()));
        for (std::uint32_t i = 0; i < kFrames; ++i) {
            SmartPtr<Tam::Frame> f(new Tam::Frame());
            f->init();
            f->index(i + 1);
            f->setTrafoOut(pose(i));
            f->flags(Tam::PoseValid | Tam::SparseScan);
            sequence->add(f);
            const SmartPtr<Tam::ScanDataXYZ> scan = Tam::FrameBasedScanCreator::newScan(L"Tolvane", rowsOf(i), kCols, true);
            for (int r = 0; r < rowsOf(i); ++r)
                for (int c = 0; c < kCols; ++c) scan->getScanDataInterf()->writePoint(c, r, record(r, c, i));
            Tam::FrameBasedScanCreator::attachScan(SmartPtr<Tam::Object>(sequence->frames()), f, scan, String());
            frames.push_back(f);
        }
        placement = sequence->calcTrafoTo(nullptr);
        Tam::SaveSequence save(sequence);
        save.call();
        saved = save.outcome().saved;
        if (pointCloud) {
            Tam::SequencePointCloud cloudStep(sequence, false);
            cloudStep.call();
            for (const auto& child : models.theRoot()->inqDefaultScansFolder()->children())
                if (auto* s = dynamic_cast<Tam::SequenceScan*>(child.get())) cloud = SmartPtr<Tam::SequenceScan>(s);
        }
        std::string message;
        written = KyrFile::write(*models.theRoot(), String((folder / "project.kyrp").string()), Tam::ModelFormat::Tagged,
                                 false, &message);
    }
    ~SavedProject()
    {
        Tamv6m2p4i30t0::Models& models = Tamv6m2p4i30t0::Models::instance();
        models.context()->setScanRepository(nullptr);
        Tamv6m2p4i30t0::Object* top = cloud ? static_cast<Tamv6m2p4i30t0::Object*>(cloud.get()) : sequence.get();
        if (Tamv6m2p4i30t0::Object* parent = top->getParent()) parent->rmChild(top, 0);
        models.setCurrentContext(m_previous);
    }
    SavedProject(const SavedProject&) = delete;
    SavedProject& operator=(const SavedProject&) = delete;

    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence> sequence;
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::SequenceScan> cloud;
    std::vector<Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Frame>> frames;
    // The sequence's place in the model before it became a point cloud.
    Vek_1_1::Mat4d<double> placement;
    unsigned saved = 0;
    int written = -1;

private:
    int m_previous = 0;
};

} // namespace HostTest
