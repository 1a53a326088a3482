// The sequence object: defaults, copies, fields, the camera taken from a
// capture, repairs after reading, and its actions on and off the
// user-interface thread.
#include "src/DataStructures/Sequence.h"

#include "src/Base/AttrAccess.h"

#include "src/DataStructures/Features.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/Targets.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Devices/VgVideoCapture.h"
#include "tests/support/PlaybackDevice.h"
#include "tests/src/DataStructures/TreeFixture.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/Line.h"
#include "TamLib/MainThreadIdContainer.h"

#include <algorithm>
#include <fstream>
#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::Vec3d;

namespace {

// Checks a Sequence through its public calls, from its defaults and copies to its files and
// actions. Sequences made by newSequence are named and hung in the fixture's tree, while those
// that read a file are initialised with CreateType::Read instead. Display work goes through a
// queue: an action or an added frame leaves a request, pendingUi counts the requests, and pumpUi
// runs them on the test's thread. Tests that count requests, dialogs or views therefore look
// before and after pumping, and pump or clear the log beforehand so that older entries do not
// count.
SmartPtr<Sequence> newSequence(const wchar_t* name = L"Scan")
{
    SmartPtr<Sequence> s(new Sequence());
    s->init();
    s->setName(String(name));
    return s;
}

class SequenceTest : public kyrtest::TreeFixture {
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        // The worker tests depend on this: work asked for on another thread has to be recognised
        // as coming from outside the main thread and be queued.
        MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        sequence = newSequence();
        folder->addChild(sequence);
    }
    void TearDown() override
    {
        // Removed while the folder still exists, before the base fixture takes the tree down.
        folder->rmChild(sequence.get());
        TreeFixture::TearDown();
    }

    // Adds a frame that has flags but no pose matrix set here; for these tests the flags are
    // enough. Indices start at 1 because the size is read before adding.
    SmartPtr<Frame> addFrame(std::uint32_t flags)
    {
        SmartPtr<Frame> f(new Frame());
        f->init();
        f->index(sequence->frames()->size() + 1);
        f->flags(flags);
        EXPECT_TRUE(sequence->add(f));
        return f;
    }
    // Counts the log lines that begin with the text written for a queued request. The log keeps
    // growing, so a test clears it before the step it wants to measure.
    std::size_t displayRequests() const
    {
        std::size_t n = 0;
        for (const LogLine& line : Models::logLines())
            if (line.text.startsWith(String(L"Adding Functor"))) ++n;
        return n;
    }

    SmartPtr<Sequence> sequence;
};

TEST_F(SequenceTest, NewSequenceHasItsDefaultsFieldsAndTransform)
{
    EXPECT_FALSE(sequence->id().empty());
    EXPECT_EQ(sequence->flags(), 0u);
    EXPECT_EQ(sequence->startIndex(), 1u);
    EXPECT_EQ(sequence->stopIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(sequence->scanColor(), 1040);
    EXPECT_DOUBLE_EQ(sequence->filterMaxDistance(), 5.0);
    EXPECT_FALSE(sequence->loopMarkerDetection());
    // The time differs on each run, so only a lower bound is checked; it rules out zero and other
    // unset values.
    EXPECT_GT(sequence->timestamp(), 1700000000u);
    // The fields have different types, so the list holds them as untyped pointers, which is enough
    // for a null check.
    for (auto* field : std::initializer_list<const void*>{sequence->frames(), sequence->targets(), sequence->features(),
                                                          sequence->lineTargets(), sequence->lineFeatures(),
                                                          sequence->camera(), sequence->cameralin()})
        EXPECT_NE(field, nullptr);
    // Rotation of -90 degrees about x: x stays, y goes to -z, z to +y.
    const auto m = sequence->getTrafoOut();
    EXPECT_EQ(m.transform(Vec3d<double>(1, 0, 0)), Vec3d<double>(1, 0, 0));
    EXPECT_EQ(m.transform(Vec3d<double>(0, 1, 0)), Vec3d<double>(0, 0, -1));
    EXPECT_EQ(m.transform(Vec3d<double>(0, 0, 1)), Vec3d<double>(0, 1, 0));
    EXPECT_DOUBLE_EQ(sequence->getPointDensityGrid().cellSize(), 0.05);
}

TEST_F(SequenceTest, CopyKeepsValuesButGetsAnEmptyGrid)
{
    sequence->scanColor(7);
    sequence->accuracy(0.25);
    // The original must have a counted cell, or an empty grid in the copy would prove nothing.
    ++sequence->getPointDensityGrid().count(Vec3d<double>(1, 1, 1));
    const auto copy = sequence->duplicate().cast<Sequence>();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->scanColor(), 7);
    EXPECT_DOUBLE_EQ(copy->accuracy(), 0.25);
    // The copy keeps the id of the original, so an id alone does not tell the two apart.
    EXPECT_EQ(copy->id(), sequence->id());
    EXPECT_EQ(copy->getPointDensityGrid().cellCount(), 0u);
    EXPECT_DOUBLE_EQ(copy->getPointDensityGrid().cellSize(), 0.05);
}

TEST_F(SequenceTest, FieldNamesAndChildrenItAccepts)
{
    EXPECT_EQ(sequence->getFieldToken(String(L"")), 0xFFFFFFFFu);
    // Field numbers count from 0: features is 2 and cameralin is 6. Number 7 is past the end and
    // gives an empty name, and a name that matches no field gives 0xFFFFFFFF.
    EXPECT_EQ(sequence->getFieldToken(String(L"cameralin")), 6u);
    EXPECT_EQ(sequence->getFieldName(2), String(L"features"));
    EXPECT_EQ(sequence->getFieldName(7), String());

    struct Case {
        const wchar_t* name;
        bool markers;
        bool accepted;
    };
    // The name "Overlaps" is reserved for a Markers object. The comparison ignores case, so a
    // plain container called "oVERLAPS" is refused too, while a container with another name is
    // accepted.
    for (const Case& c : {Case{L"Overlaps", true, true}, Case{L"oVERLAPS", false, false}, Case{L"Overlaps", false, false},
                          Case{L"Other", false, true}}) {
        SmartPtr<Object> child = c.markers ? SmartPtr<Object>(new Markers()) : SmartPtr<Object>(new Container());
        child->init();
        child->setName(String(c.name));
        EXPECT_EQ(sequence->isMatchingChild(child.get()), c.accepted) << String(c.name).stringAnsi();
    }
    EXPECT_FALSE(sequence->isMatchingChild(nullptr));
    // The factory makes a Sequence by its name but gives null for "Frames", although the sequence
    // has such a field.
    EXPECT_EQ(Sequence::createField(String(L"Frames")), nullptr);
    EXPECT_TRUE(Sequence::createField(String(L"Sequence")));
}

TEST_F(SequenceTest, CameraComesFromTheCaptureCalibrationAndDevice)
{
    EXPECT_EQ(sequence->camera(nullptr), 1);
    // A capture that was never opened is refused with 1, just like a null pointer, so callers have
    // to check the result.
    VgVideoCapture closed;
    EXPECT_EQ(sequence->camera(&closed), 1);

    auto device = std::make_unique<kyrtest::PlaybackDevice>(3, 640, 480);
    // The matrix is given row by row: focal lengths 500 and 510, centre (320, 240). The two focal
    // lengths differ so that swapping them would be noticed.
    device->colourSensor(cv::Matx33d(500, 0, 320, 0, 510, 240, 0, 0, 1), {0.1, -0.2, 0.001, 0.002, 0.05});
    VgVideoCapture capture;
    // The capture takes over the device; the local pointer is empty afterwards.
    ASSERT_TRUE(capture.open(std::move(device), String(L"memory")));
    ASSERT_EQ(sequence->camera(&capture), 0);

    const KyrCamera* cam = sequence->camera();
    EXPECT_EQ(cam->width(), 640u);
    EXPECT_EQ(cam->height(), 480u);
    EXPECT_EQ(cam->sensor(), String(L"playback-0042"));
    const auto K = cam->intrinsic();
    EXPECT_DOUBLE_EQ(K(0, 0), 500);
    EXPECT_DOUBLE_EQ(K(1, 1), 510);
    EXPECT_DOUBLE_EQ(K(0, 2), 320);
    EXPECT_DOUBLE_EQ(K(1, 2), 240);
    // The camera keeps a 4 x 4 matrix, so the 3 x 3 calibration sits in its upper left corner and
    // the last diagonal element has to be 1.
    EXPECT_DOUBLE_EQ(K(3, 3), 1);
    EXPECT_EQ(cam->distortion(), (std::vector<double>{0.1, -0.2, 0.001, 0.002, 0.05}));
    ASSERT_TRUE(sequence->cameraSensor());
    EXPECT_EQ(sequence->findAttr<Attr<String>>(String(L"SensorID"))->value(), String(L"playback-0042"));
}

TEST_F(SequenceTest, ReadingRepairsSensorIdAndCameraSensor)
{
    KyrCamera* cam = sequence->camera();
    // The name is set on the camera alone and the SensorID attribute is left untouched. The value
    // found after reading must therefore have been derived from the camera.
    cam->sensor(String(L"orv-7"));
    Vek_1_1::Mat4d<double> K = Vek_1_1::Mat4d<double>::identity();
    K(0, 0) = K(1, 1) = 400;
    cam->intrinsic(K);
    const auto path = scratchDir() / "sequence.kyrs";
    ASSERT_EQ(sequence->writeTo(String(path.string()), 0), 0);
    // Mode 3 reports success but writes no file, so a result of 0 does not by itself mean that the
    // file exists.
    EXPECT_EQ(sequence->writeTo(String((scratchDir() / "other.kyrs").string()), 3), 0);
    EXPECT_FALSE(std::filesystem::exists(scratchDir() / "other.kyrs"));

    SmartPtr<Sequence> back(new Sequence());
    back->init(CreateType::Read);
    std::string message;
    ASSERT_EQ(KyrFile::read(*back, String(path.string()), &message), 0) << message;
    EXPECT_EQ(back->findAttr<Attr<String>>(String(L"SensorID"))->value(), String(L"orv-7"));
    // The test never sets a camera sensor. Reading has to build it from the stored intrinsics, and
    // its model must give back the focal length 400.
    ASSERT_TRUE(back->cameraSensor());
    cv::Mat Kc, Dc;
    ASSERT_TRUE(back->cameraSensor()->sensor()->getBestFitCVModel(Kc, Dc));
    EXPECT_DOUBLE_EQ(Kc.at<double>(0, 0), 400);
    EXPECT_EQ(back->id(), sequence->id());
}

TEST_F(SequenceTest, DynamicDisplaySkipsFramesWithoutPose)
{
    sequence->dynamicDisplay(true);
    // Switching the live display on may itself queue work. It is run here so that the counts below
    // belong to the added frames.
    pumpUi();
    Models::clearLog();
    addFrame(0);
    EXPECT_EQ(pendingUi(), 0u);
    // A posed frame queues one request; the unposed one before it queued none. Once the display is
    // switched off, a posed frame queues nothing either.
    addFrame(PoseValid);
    EXPECT_EQ(pendingUi(), 1u);
    pumpUi();
    sequence->dynamicDisplay(false);
    addFrame(PoseValid);
    EXPECT_EQ(pendingUi(), 0u);
}

TEST_F(SequenceTest, DisplayRequestFromAWorkerIsQueuedOnceAndShowsTargetLayers)
{
    sequence->flags(Sequence::TargetsDisplayed);
    // One target for each of the two sets, so that both Sparse and SparseLoop have something to
    // show.
    for (std::uint32_t flag : {TargetFlag::Valid, TargetFlag::Loop}) {
        SmartPtr<Target> t(new Target());
        t->init();
        t->flags(flag);
        sequence->add(t);
    }
    ASSERT_TRUE(ViewHost::instance().openViewFor(sequence));
    Models::clearLog();
    std::thread worker([&] { sequence->executeAction(String(L"Kyr:DisplaySequence")); });
    // Joining first means that the counts are read after the worker has finished. The request is
    // then still waiting, because a worker does not carry it out itself.
    worker.join();
    EXPECT_EQ(pendingUi(), 1u);
    EXPECT_EQ(displayRequests(), 1u);
    EXPECT_EQ(Models::logLines().back().level, 8);
    EXPECT_EQ(pumpUi(), 1u);
    // The count stays at 1 after pumping: running the request on the main thread does the work and
    // does not queue another one.
    EXPECT_EQ(displayRequests(), 1u);
    // The target point sets hang below the frames on the layer "Targets".
    EXPECT_TRUE(context()->getLayerManager()->layerExists(String(L"Targets")));
    const SmartPtr<Object> frames(sequence->frames());
    EXPECT_TRUE(Videogrammetry::getFolder<PtSetObject>(frames, String(L"Sparse"), false));
    EXPECT_TRUE(Videogrammetry::getFolder<PtSetObject>(frames, String(L"SparseLoop"), false));
    // The frames container is placed in the tree once.
    EXPECT_EQ(sequence->children().size(), 1u);
}

TEST_F(SequenceTest, ThreeDViewOpensOnceAndIsReused)
{
    sequence->executeAction(String(L"Kyr:3DView"));
    pumpUi();
    EXPECT_EQ(ViewHost::instance().openedViews(), 1);
    ASSERT_TRUE(Videogrammetry::findView(ViewerType::View3d, sequence));
    // The second request finds the open view, so the number of opened views stays at 1 even after
    // pumping.
    sequence->executeAction(String(L"Kyr:3DView"));
    pumpUi();
    EXPECT_EQ(ViewHost::instance().openedViews(), 1);
}

TEST_F(SequenceTest, PropertiesAndActivationActions)
{
    std::thread worker([&] { sequence->executeAction(String(AttrStrings::key(13))); });
    worker.join();
    // No dialog may appear from the worker thread. It is shown during pumpUi, with the sequence as
    // its object and 5 as its command.
    EXPECT_TRUE(DlgBase::shownDialogs().empty());
    EXPECT_EQ(pumpUi(), 1u);
    ASSERT_EQ(DlgBase::shownDialogs().size(), 1u);
    EXPECT_EQ(DlgBase::shownDialogs()[0].object.get(), sequence.get());
    EXPECT_EQ(DlgBase::shownDialogs()[0].command, 5);

    // Without a view, action 50 asks for one; with a view, it only activates it.
    sequence->executeAction(String(AttrStrings::key(50)));
    pumpUi();
    EXPECT_EQ(ViewHost::instance().openedViews(), 1);
    sequence->executeAction(String(AttrStrings::key(50)));
    pumpUi();
    EXPECT_EQ(ViewHost::instance().openedViews(), 1);
    // The active 3-D view of the sequence must be the same one that the lookup finds, so the
    // action did not activate some other view.
    EXPECT_EQ(BaseViewer::getActiveViewer(sequence.get(), ViewerType::View3d, 0),
              Videogrammetry::findView(ViewerType::View3d, sequence));
}

TEST_F(SequenceTest, QuarnChildrenAreCreatedOnce)
{
    sequence->inQUARN();
    sequence->inQUARN();
    std::vector<String> names;
    for (const auto& c : sequence->children()) names.push_back(c->getName());
    // Two calls still leave four children; a second call that created them again would give more.
    EXPECT_EQ(names.size(), 4u);
}

// A file writes the folders the sequence shares with its fields in both
// places; read back they are one object again, in their place, and the
// reread sequence writes the same file (the features in a fixed order).
TEST_F(SequenceTest, ReadBackSharesItsFoldersAgainAndWritesTheSameFile)
{
    sequence->inQUARN();
    // Places the frames field among the children as well, which gives the writer one object
    // reachable in two ways.
    Videogrammetry::getFolder<Frames>(sequence, sequence->frames());
    setAttrValue<String>(*sequence, String(L"SensorID"), String(L"orv-7"));  // as a recording sets it
    // Braced initialisers run from left to right, so the first id belongs to the frame with index
    // 1.
    const Uuid frameIds[] = {addFrame(0)->id(), addFrame(0)->id()};
    for (int i = 0; i < 300; ++i) {
        SmartPtr<Feature> f(new Feature());
        f->init();
        // Features alternate between the two frames, 150 each, and each gets a newly generated
        // target id.
        f->frame(frameIds[i % 2]);
        f->target(Uuid::generate());
        f->position({double(i), 0});
        ASSERT_TRUE(sequence->features()->add(f));
    }
    const auto first = scratchDir() / "first.kyrs", second = scratchDir() / "second.kyrs";
    ASSERT_EQ(sequence->writeTo(String(first.string()), 0), 0);

    SmartPtr<Sequence> back(new Sequence());
    back->init(CreateType::Read);
    std::string message;
    ASSERT_EQ(KyrFile::read(*back, String(first.string()), &message), 0) << message;
    const auto names = [](const Sequence& s) {
        std::vector<String> out;
        for (const auto& c : s.children()) out.push_back(c->getName());
        return out;
    };
    EXPECT_EQ(names(*back), names(*sequence));
    const AttrContainer* shared[] = {back->frames(), back->features(), back->targets()};
    for (const AttrContainer* field : shared) {
        ASSERT_TRUE(field);
        const auto& kids = back->children();
        // Compares addresses, not names. A separate copy among the children would give 0 and a
        // doubled entry 2, so 1 means that field and child are the same object.
        EXPECT_EQ(std::count_if(kids.begin(), kids.end(), [&](const auto& c) { return c.get() == field; }), 1)
            << field->getName().stringAnsi();
    }
    EXPECT_EQ(back->frames()->size(), 2u);
    EXPECT_EQ(back->features()->size(), 300u);

    ASSERT_EQ(back->writeTo(String(second.string()), 0), 0);
    const auto text = [](const std::filesystem::path& p) {
        // Binary mode keeps line ends untranslated, so the comparison covers the bytes as written.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing both whole files.
    EXPECT_TRUE(text(second) == text(first)) << "the reread sequence writes another file";
}

} // namespace
