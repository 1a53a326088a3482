// A whole recorded sequence in a project: 300 frames on a circle, 200
// features per frame over 2,000 targets and scan points per frame, saved as
// a format-2 project with its ".feas" and ".trgs" files, opened and saved
// again by a fresh host program, and compared frame by frame and target by
// target.
#include "src/DataStructures/Sequence.h"

#include "src/DataStructures/Features.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"
#include "tests/src/DataStructures/HostProcess.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::SVec2d;
using Vek_1_1::Vec3d;

namespace {

constexpr unsigned kFrames = 300;
constexpr unsigned kTargets = 2000;
constexpr unsigned kFeaturesPerFrame = 200;
constexpr unsigned kPointsPerFrame = 100;
constexpr double kRadius = 2.0;

struct Synthetic {
    SmartPtr<PtSetFolder> scans;
    SmartPtr<Sequence> sequence;
};

std::vector<ScanPoint> scanPoints(unsigned frame)
{
    std::vector<ScanPoint> points(kPointsPerFrame);
    for (unsigned i = 0; i < kPointsPerFrame; ++i) {
        points[i].x = 0.01f * static_cast<float>(i % 10);
        points[i].y = 0.01f * static_cast<float>(i / 10);
        points[i].z = 1.0f + 0.001f * static_cast<float>(frame);
    }
    return points;
}

// Built below `root`, so that the record files find the scan repository.
Synthetic buildSequence(Object& root)
{
    Synthetic s;
    SmartPtr<PtSetFolder> scans(new PtSetFolder());
    scans->init();
    scans->setName(String(L"Scans"));
    root.addChild(scans);
    s.scans = scans;
    s.sequence = SmartPtr<Sequence>(new Sequence());
    s.sequence->init();
    s.sequence->setName(Sequence::decorateName(String(L"Circle")));
    scans->addChild(s.sequence);

    Sequence& seq = *s.sequence;
    Vek_1_1::Mat4d<double> K = Vek_1_1::Mat4d<double>::identity();
    K(0, 0) = 600;
    K(1, 1) = 605;
    K(0, 2) = 320;
    K(1, 2) = 240;
    seq.camera()->intrinsic(K);
    seq.camera()->width(640);
    seq.camera()->height(480);
    seq.camera()->distortion({0.01, -0.02, 0.0, 0.0, 0.003});
    seq.camera()->sensor(String(L"orv-0301"));
    seq.accuracy(0.0004);
    seq.loopInitMode(2);

    std::vector<SmartPtr<Target>> targets;
    for (unsigned t = 0; t < kTargets; ++t) {
        SmartPtr<Target> target(new Target());
        target->init();
        const double a = 2 * std::numbers::pi * t / kTargets;
        target->position(Vec3d<double>(0.5 * std::cos(a), 0.5 * std::sin(a), 0.001 * t));
        target->flags(t % 3 ? TargetFlag::Valid : TargetFlag::Valid | TargetFlag::Loop);
        target->accuracy(1e-4 * (t % 17));
        EXPECT_TRUE(seq.add(target));
        targets.push_back(target);
    }
    for (unsigned i = 0; i < kFrames; ++i) {
        SmartPtr<Frame> frame(new Frame());
        frame->init();
        frame->index(i + 1);
        const double a = 2 * std::numbers::pi * i / kFrames;
        frame->position(kRadius * std::cos(a), kRadius * std::sin(a), 0.3, 0.0, 0.0, a + std::numbers::pi / 2);
        frame->flags(PoseValid | DenseScan | (i % 10 == 0 ? KeyFrame : 0u));
        frame->accuracy(1e-3 * (i % 5));
        SmartPtr<ScanDataInterf> points(new ScanDataInterf(scanPoints(i)));
        points->load(-1);
        frame->setScanDataInterf(points);
        EXPECT_TRUE(seq.add(frame));
        for (unsigned k = 0; k < kFeaturesPerFrame; ++k) {
            const auto& target = targets[(i * 7 + k) % kTargets];
            SmartPtr<Feature> feature(new Feature());
            feature->init();
            feature->position(SVec2d<double>(3.0 * k + 0.25, 2.0 * i + 0.5));
            feature->positionLin(SVec2d<double>(0.001 * k, -0.001 * i));
            feature->flags(k % 4 ? FeatureFlag::Valid : FeatureFlag::Valid | FeatureFlag::Has3D);
            EXPECT_TRUE(seq.add(feature, frame, target));
        }
        seq.updatePointDensityGrid();
    }
    seq.processAddState(Sequence::Captured | Sequence::Replayed);
    seq.history(L"Capture", L"%u frames", kFrames);
    SmartPtr<RecordingFile> recording = Videogrammetry::getFolder<RecordingFile>(s.sequence, String(L"Recording"), true);
    recording->extension(String(L"qvr"));
    recording->setFilePath(String(L"/captures/circle.qvr"));
    seq.updateScanPath();
    return s;
}

// Saves the record files of the sequence's features and targets in the repository.
void saveRecordFiles(Sequence& sequence, const std::filesystem::path& folder)
{
    for (RecordFileObject* records : {static_cast<RecordFileObject*>(sequence.features()),
                                      static_cast<RecordFileObject*>(sequence.targets())}) {
        FileDataObject::FileInfo info;
        info.dataPath = records->getFileName(String(folder.string()), ScanDataRepository::ForWriting);
        ASSERT_FALSE(info.dataPath.isEmpty());
        ASSERT_EQ(records->save(&info), 0) << records->lastFileError();
    }
}

SmartPtr<Sequence> firstSequence(const Object& root)
{
    SmartPtr<Sequence> found;
    root.classTypeVisitor(
        [&](Object& o) {
            found = SmartPtr<Sequence>(dynamic_cast<Sequence*>(&o));
            return false;
        },
        Sequence::Class(), false);
    return found;
}

void expectSameSequence(const Sequence& a, const Sequence& b)
{
    EXPECT_EQ(b.getName(), a.getName());
    EXPECT_EQ(b.id(), a.id());
    EXPECT_EQ(b.flags(), a.flags());
    EXPECT_EQ(b.timestamp(), a.timestamp());
    EXPECT_DOUBLE_EQ(b.accuracy(), a.accuracy());
    EXPECT_EQ(b.loopInitMode(), a.loopInitMode());
    EXPECT_EQ(b.getTrafoOut(), a.getTrafoOut());
    EXPECT_TRUE(b.camera()->equal(a.camera(), 1e-12));
    ASSERT_EQ(b.history().size(), 1u);

    // Frame by frame: pose, index, flags and features seen.
    ASSERT_EQ(b.frames()->size(), kFrames);
    EXPECT_TRUE(b.frames()->equal(a.frames(), 1e-12));
    for (unsigned i = 0; i < kFrames; ++i) {
        const Frame* fa = a.frames()->get(i);
        const Frame* fb = b.frames()->get(i);
        ASSERT_EQ(fb->id(), fa->id()) << i;
        EXPECT_EQ(fb->index(), fa->index()) << i;
        EXPECT_EQ(fb->flags(), fa->flags()) << i;
        const auto seenA = a.featuresOf(SmartPtr<Frame>(const_cast<Frame*>(fa)));
        const auto seenB = b.featuresOf(SmartPtr<Frame>(const_cast<Frame*>(fb)));
        ASSERT_EQ(seenB.size(), seenA.size()) << i;
        for (const auto& feature : seenA) {
            Target* t = b.target(feature->target());
            ASSERT_NE(t, nullptr);
            const Feature* other = b.featureOf(SmartPtr<Frame>(const_cast<Frame*>(fb)), SmartPtr<Target>(t));
            ASSERT_NE(other, nullptr);
            EXPECT_TRUE(other->equal(feature.get(), 0.0));
            EXPECT_EQ(other->flags(), feature->flags());
        }
    }
    // Target by target.
    ASSERT_EQ(b.targets()->size(), kTargets);
    EXPECT_TRUE(b.targets()->equal(a.targets(), 1e-12));
    for (unsigned t = 0; t < kTargets; ++t) {
        TargetDataPackage pa, pb;
        EXPECT_EQ(b.targets()->get(t)->getData(pb).bytes, a.targets()->get(t)->getData(pa).bytes) << t;
    }
}

TEST(SequenceProject, SavedSequenceReopensEqualInAFreshHost)
{
    const auto dir = std::filesystem::path(KYR_BINARY_DIR) / "test-scratch" / "sequence-project";
    std::filesystem::remove_all(dir);
    const auto project = dir / "project";
    std::filesystem::create_directories(project);
    ModelContext* context = Models::instance().context(-1);
    context->setScanRepository(std::make_unique<ScanDataRepository>(project));

    RootObject& root = *context->theRoot();
    const Synthetic original = buildSequence(root);
    Sequence& seq = *original.sequence;
    EXPECT_EQ(seq.numScanPoints(), kFrames * kPointsPerFrame);
    EXPECT_EQ(seq.frames()->size(InDensityGrid), kFrames);
    EXPECT_EQ(seq.features()->size(), kFrames * kFeaturesPerFrame);

    const auto file = project / "project.kyrp";
    std::string message;
    ASSERT_EQ(KyrFile::write(root, String(file.string()), ModelFormat::Tagged, false, &message), 0) << message;
    saveRecordFiles(seq, project);
    root.rmChild(original.scans.get());
    const String base = seq.getName();
    const auto feas = project / (base.stringAnsi() + ".feas");
    const auto trgs = project / (base.stringAnsi() + ".trgs");
    ASSERT_TRUE(std::filesystem::exists(feas));
    EXPECT_EQ(std::filesystem::file_size(feas), 8u + kFrames * kFeaturesPerFrame * 112u);
    EXPECT_EQ(std::filesystem::file_size(trgs), 8u + kTargets * 80u);
    context->setScanRepository(nullptr);

    ASSERT_EQ(kyrtest::runHost({"--project", project.string()}, dir), 0) << kyrtest::readText(dir / "host-output.txt");

    // What the fresh host saved again.
    SmartPtr<RootObject> reread(new RootObject());
    reread->init();
    ASSERT_EQ(KyrFile::read(*reread, String(file.string()), &message), 0) << message;
    const SmartPtr<Sequence> back = firstSequence(*reread);
    ASSERT_TRUE(back);
    expectSameSequence(seq, *back);
    const auto recording = Videogrammetry::getFolder<RecordingFile>(back, String(L"Recording"), false);
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->getFileInfo().dataPath, String(L"/captures/circle.qvr"));

    // The record files hold the same features and targets.
    SmartPtr<Features> features = Features::createField(String(L"Features"));
    SmartPtr<Targets> targets = Targets::createField(String(L"Targets"));
    FileDataObject::FileInfo fi, ti;
    fi.dataPath = String(feas.string());
    ti.dataPath = String(trgs.string());
    ASSERT_EQ(features->load(&fi), 1) << features->lastFileError();
    ASSERT_EQ(targets->load(&ti), 1) << targets->lastFileError();
    EXPECT_TRUE(targets->equal(seq.targets(), 1e-12));
    ASSERT_EQ(features->size(), seq.features()->size());
    for (unsigned i = 0; i < kFrames; i += 37) {
        const Uuid frame = seq.frames()->get(i)->id();
        EXPECT_EQ(features->featuresOfFrame(frame).size(), kFeaturesPerFrame) << i;
    }
}

} // namespace
