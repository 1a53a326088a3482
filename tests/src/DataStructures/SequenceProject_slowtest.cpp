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
#include "tests/support/HostProcess.h"
#include "tests/src/DataStructures/SyntheticSequence.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"

#include <gtest/gtest.h>


using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::SVec2d;
using Vek_1_1::Vec3d;

namespace {

// Taken from the builder, so the expected counts and file sizes below follow the data it creates.
constexpr unsigned kFrames = kyrtest::SyntheticSequence::kFrames;
constexpr unsigned kTargets = kyrtest::SyntheticSequence::kTargets;
constexpr unsigned kFeaturesPerFrame = kyrtest::SyntheticSequence::kFeaturesPerFrame;
constexpr unsigned kPointsPerFrame = kyrtest::SyntheticSequence::kPointsPerFrame;
using kyrtest::Synthetic;

// Saves the record files of the sequence's features and targets in the repository.
void saveRecordFiles(Sequence& sequence, const std::filesystem::path& folder)
{
    // Both lists share the base class for record files, so one loop can name and save them.
    for (RecordFileObject* records : {static_cast<RecordFileObject*>(sequence.features()),
                                      static_cast<RecordFileObject*>(sequence.targets())}) {
        FileDataObject::FileInfo info;
        info.dataPath = records->getFileName(String(folder.string()), ScanDataRepository::ForWriting);
        // ASSERT leaves only this function and not the calling test, which goes on to check for
        // the files itself.
        ASSERT_FALSE(info.dataPath.isEmpty());
        ASSERT_EQ(records->save(&info), 0) << records->lastFileError();
    }
}

SmartPtr<Sequence> firstSequence(const Object& root)
{
    SmartPtr<Sequence> found;
    root.classTypeVisitor(
        [&](Object& o) {
            // Keeps the first sequence met and returns false to end the walk. If there is none,
            // the caller gets a null pointer and has to check it.
            found = SmartPtr<Sequence>(dynamic_cast<Sequence*>(&o));
            return false;
        },
        Sequence::Class(), false);
    return found;
}

// Compares the original a with the reread b. The two share no objects, so whatever belongs
// together is matched by id or by position.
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
        // Frames are compared at the same position, so their order has to survive saving too. A
        // differing id ends the comparison, as later checks would then pair the wrong frames.
        ASSERT_EQ(fb->id(), fa->id()) << i;
        EXPECT_EQ(fb->index(), fa->index()) << i;
        EXPECT_EQ(fb->flags(), fa->flags()) << i;
        // The lookup takes a pointer to a non-const frame, hence the cast. The frame itself is
        // only read.
        const auto seenA = a.featuresOf(SmartPtr<Frame>(const_cast<Frame*>(fa)));
        const auto seenB = b.featuresOf(SmartPtr<Frame>(const_cast<Frame*>(fb)));
        ASSERT_EQ(seenB.size(), seenA.size()) << i;
        for (const auto& feature : seenA) {
            // A feature names its target by id, so the target is looked up in b and not taken from
            // a.
            Target* t = b.target(feature->target());
            ASSERT_NE(t, nullptr);
            const Feature* other = b.featureOf(SmartPtr<Frame>(const_cast<Frame*>(fb)), SmartPtr<Target>(t));
            ASSERT_NE(other, nullptr);
            // Features must match with tolerance 0, whereas poses and targets may differ by 1e-12.
            EXPECT_TRUE(other->equal(feature.get(), 0.0));
            EXPECT_EQ(other->flags(), feature->flags());
        }
    }
    // Target by target.
    ASSERT_EQ(b.targets()->size(), kTargets);
    EXPECT_TRUE(b.targets()->equal(a.targets(), 1e-12));
    for (unsigned t = 0; t < kTargets; ++t) {
        TargetDataPackage pa, pb;
        // The packed form of each target is compared byte for byte, which is stricter than the
        // tolerant comparison above.
        EXPECT_EQ(b.targets()->get(t)->getData(pb).bytes, a.targets()->get(t)->getData(pa).bytes) << t;
    }
}

// The project is written here and then opened and saved by two host processes, once with its
// record files and once without them. The result is read into a new root and compared with the
// original, which has to stay in memory until then.
TEST(SequenceProject, SavedSequenceReopensEqualInAFreshHost)
{
    const auto dir = HostTest::scratchFolder("sequence-project");
    const auto project = dir / "project";
    std::filesystem::create_directories(project);
    ModelContext* context = Models::instance().context(-1);
    // Set before the sequence is built, so repository names resolve into the project folder from
    // the start.
    context->setScanRepository(std::make_unique<ScanDataRepository>(project));

    RootObject& root = *context->theRoot();
    const Synthetic original = kyrtest::buildSyntheticSequence(root);
    Sequence& seq = *original.sequence;
    EXPECT_EQ(seq.numScanPoints(), kFrames * kPointsPerFrame);
    EXPECT_EQ(seq.frames()->size(InDensityGrid), kFrames);
    EXPECT_EQ(seq.features()->size(), kFrames * kFeaturesPerFrame);

    const auto file = project / "project.kyrp";
    std::string message;
    ASSERT_EQ(KyrFile::write(root, String(file.string()), ModelFormat::Tagged, false, &message), 0) << message;
    saveRecordFiles(seq, project);
    // Takes the scans out of the context's tree. The pointers in original keep the sequence alive
    // for the comparison at the end.
    root.rmChild(original.scans.get());
    const String base = seq.getName();
    const auto feas = project / (base.stringAnsi() + ".feas");
    const auto trgs = project / (base.stringAnsi() + ".trgs");
    ASSERT_TRUE(std::filesystem::exists(feas));
    // 300 frames with 200 features of 112 bytes each, after 8 leading bytes, make 6,720,008 bytes.
    // The 2,000 targets of 80 bytes make 160,008.
    EXPECT_EQ(std::filesystem::file_size(feas), 8u + kFrames * kFeaturesPerFrame * 112u);
    EXPECT_EQ(std::filesystem::file_size(trgs), 8u + kTargets * 80u);
    // This process gives up its repository before the host works in the same folder.
    context->setScanRepository(nullptr);

    const HostTest::Result first =
        HostTest::runHost({"--project", project.string(), "--log", (dir / "host.log").string()}, dir);
    ASSERT_EQ(first.exitCode, 0) << first.out << first.err;
    EXPECT_EQ(first.err.find("the data of Features"), std::string::npos) << first.err;
    const std::string log = HostTest::readFile(dir / "host.log");
    // The log shows that the host really read the record files: load returns 1 when the data was
    // taken from the file.
    EXPECT_NE(log.find("data of Features (" + feas.string() + "): prepareLoad 0, load 1"), std::string::npos) << log;
    EXPECT_NE(log.find("data of Targets (" + trgs.string() + "): prepareLoad 0, load 1"), std::string::npos) << log;

    // Lost record files are reported and written again by the host when it saves the project.
    std::filesystem::remove(feas);
    std::filesystem::remove(trgs);
    // The host now starts without either record file. It must warn about both and still finish
    // with exit code 0.
    const HostTest::Result second = HostTest::runHost({"--project", project.string()}, dir);
    ASSERT_EQ(second.exitCode, 0) << second.out << second.err;
    EXPECT_NE(second.err.find("warning: the data of Features (" + feas.string() + ") is not there"),
              std::string::npos)
        << second.err;
    EXPECT_NE(second.err.find("warning: the data of Targets (" + trgs.string() + ") is not there"),
              std::string::npos)
        << second.err;
    ASSERT_TRUE(std::filesystem::exists(feas));
    // The full size shows that the features were written in their entirety and not as an empty
    // list. With the record files gone, their content has to come from the project file.
    EXPECT_EQ(std::filesystem::file_size(feas), 8u + kFrames * kFeaturesPerFrame * 112u);
    EXPECT_EQ(std::filesystem::file_size(trgs), 8u + kTargets * 80u);

    // What the fresh host saved again.
    SmartPtr<RootObject> reread(new RootObject());
    // A new root is used so that nothing from this process's own tree can stand in for data
    // missing from the file.
    reread->init();
    ASSERT_EQ(KyrFile::read(*reread, String(file.string()), &message), 0) << message;
    const SmartPtr<Sequence> back = firstSequence(*reread);
    ASSERT_TRUE(back);
    expectSameSequence(seq, *back);
    const auto recording = Videogrammetry::getFolder<RecordingFile>(back, String(L"Recording"), false);
    ASSERT_TRUE(recording);
    // The path of the recording passes through both saves by the host unchanged.
    EXPECT_EQ(recording->getFileInfo().dataPath, String(L"/captures/circle.qvr"));

    // The record files hold the same features and targets.
    SmartPtr<Features> features = Features::createField(String(L"Features"));
    SmartPtr<Targets> targets = Targets::createField(String(L"Targets"));
    FileDataObject::FileInfo fi, ti;
    fi.dataPath = String(feas.string());
    ti.dataPath = String(trgs.string());
    // Success is 1 here, unlike writing or reading the project and saving records, where it is 0.
    ASSERT_EQ(features->load(&fi), 1) << features->lastFileError();
    ASSERT_EQ(targets->load(&ti), 1) << targets->lastFileError();
    EXPECT_TRUE(targets->equal(seq.targets(), 1e-12));
    ASSERT_EQ(features->size(), seq.features()->size());
    // A step of 37 takes nine samples, from frame 0 to frame 296, and so touches the whole length
    // of the file without looking up every frame.
    for (unsigned i = 0; i < kFrames; i += 37) {
        const Uuid frame = seq.frames()->get(i)->id();
        EXPECT_EQ(features->featuresOfFrame(frame).size(), kFeaturesPerFrame) << i;
    }
}

} // namespace
