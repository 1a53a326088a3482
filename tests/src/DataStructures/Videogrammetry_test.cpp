/*
 * Exercises the static helpers of Videogrammetry on a small object tree that hangs below the
 * fixture's folder. The getFolder tests build a parent, ask for a child by name, by object or by
 * class alone, and check both the answer and the child count, so an unwanted insertion shows up.
 * The remaining tests walk up to the enclosing sequence, look up open viewers and assign layers.
 * These work on state outside the tree, namely the log, the viewer host and the managers held by
 * the context, so a test clears or replaces that state before it counts anything.
 */
#include "src/DataStructures/Videogrammetry.h"

#include "TamLib/ViewHost.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Video.h"
#include "tests/src/DataStructures/TreeFixture.h"

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

class VideogrammetryTest : public kyrtest::TreeFixture {};

// Takes over a freshly allocated object: the smart pointer holds it before init and setName run,
// so callers pass a plain new expression and keep no pointer of their own.
SmartPtr<Object> makeObject(Object* o, const wchar_t* name)
{
    SmartPtr<Object> object(o);
    object->init();
    object->setName(String(name));
    return object;
}

TEST_F(VideogrammetryTest, FindOrCreateByName)
{
    SmartPtr<Object> sequence = kyrtest::makeSequence(L"Seq1");
    folder->addChild(sequence);

    // With the create flag off, a miss answers null and leaves the sequence without children.
    EXPECT_FALSE(Videogrammetry::getFolder<Video>(sequence, String(L"TrackingDetails"), false));
    EXPECT_EQ(sequence->childCount(), 0u);
    // A null parent or a default-constructed name is refused even with the create flag set; the
    // count of one further down shows that neither request left a child behind.
    EXPECT_FALSE(Videogrammetry::getFolder<Video>(nullptr, String(L"Video"), true));
    EXPECT_FALSE(Videogrammetry::getFolder<Video>(sequence, String(), true));

    SmartPtr<Video> created = Videogrammetry::getFolder<Video>(sequence, String(L"TrackingDetails"), true);
    ASSERT_TRUE(created);
    EXPECT_EQ(sequence->childCount(), 1u);
    EXPECT_EQ(created->getParent(), sequence.get());
    EXPECT_EQ(created->getName(), String(L"TrackingDetails"));
    // The requested name goes to the object's name only; the display name is still the one of the
    // class.
    EXPECT_EQ(created->getDisplayName(), String(L"Video"));
    // Asking again finds the first object instead of making another, so the count stays at one.
    EXPECT_EQ(Videogrammetry::getFolder<Video>(sequence, String(L"TrackingDetails"), true), created);
    EXPECT_EQ(sequence->childCount(), 1u);

    // Same name, other class: a second child; the first search by class still finds the video.
    SmartPtr<Container> other = Videogrammetry::getFolder<Container>(sequence, String(L"TrackingDetails"), true);
    ASSERT_TRUE(other);
    // The cast brings both pointers to the common base type, since a Container pointer and a Video
    // pointer are to be compared by identity.
    EXPECT_NE(other.get(), static_cast<Object*>(created.get()));
    EXPECT_EQ(sequence->childCount(), 2u);

    SmartPtr<RecordingFile> recording = Videogrammetry::getFolder<RecordingFile>(sequence, String(L"Recording"), true);
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->getName(), String(L"Recording"));
}

TEST_F(VideogrammetryTest, AttachUnlessPresent)
{
    SmartPtr<Object> parent = makeObject(new Container, L"Parent");
    folder->addChild(parent);
    SmartPtr<Object> first = makeObject(new Point3d, L"Wall_1");
    SmartPtr<Object> sameName = makeObject(new Point3d, L"Wall_1");
    SmartPtr<Object> otherClass = makeObject(new Container, L"Wall_1");

    // Without a parent there is nothing to attach to, so the answer is null although a valid
    // object was given.
    EXPECT_FALSE(Videogrammetry::getFolder<Point3d>(nullptr, static_cast<Point3d*>(first.get())));
    // This overload takes a finished object instead of a name; it answers the same object and
    // makes the parent its owner in the tree.
    EXPECT_EQ(Videogrammetry::getFolder<Point3d>(parent, static_cast<Point3d*>(first.get())), first);
    EXPECT_EQ(first->getParent(), parent.get());
    // A same-named object of the class is there: the given one is answered but not added.
    EXPECT_EQ(Videogrammetry::getFolder<Point3d>(parent, static_cast<Point3d*>(sameName.get())), sameName);
    EXPECT_EQ(sameName->getParent(), nullptr);
    // Only a child with both the same name and the same class blocks the insertion, so the
    // Container named Wall_1 goes in beside the Point3d. That gives two children: first and
    // otherClass, but not sameName.
    EXPECT_EQ(Videogrammetry::getFolder<Container>(parent, static_cast<Container*>(otherClass.get())), otherClass);
    EXPECT_EQ(otherClass->getParent(), parent.get());
    EXPECT_EQ(parent->childCount(), 2u);
}

TEST_F(VideogrammetryTest, FirstOfClassSearchesTheWholeTree)
{
    // A tree without an object of the class gives null; this overload has no create flag and adds
    // nothing.
    EXPECT_FALSE(Videogrammetry::getFolder<RecordingFile>(folder));
    SmartPtr<Object> sequence = kyrtest::makeSequence(L"Seq1");
    folder->addChild(sequence);
    SmartPtr<Video> video = Videogrammetry::getFolder<Video>(sequence, String(L"Calibration"), true);
    // The video is a grandchild of the folder (folder, Seq1, Calibration), so looking at direct
    // children alone would miss it.
    EXPECT_EQ(Videogrammetry::getFolder<Video>(folder), video);
    EXPECT_EQ(Videogrammetry::getFolder<Video>(nullptr), video);  // from the model's root
}

TEST_F(VideogrammetryTest, FindMySequence)
{
    SmartPtr<Object> sequence = kyrtest::makeSequence(L"Seq1");
    folder->addChild(sequence);
    SmartPtr<Object> frames = makeObject(new Container, L"frames");
    sequence->addChild(frames);
    // Builds the chain Seq1, frames, Frame_000001, so a walk from the frame passes two objects
    // before it meets the sequence.
    SmartPtr<Object> frame = makeObject(new Point3d, L"Frame_000001");
    frames->addChild(frame);

    // Each object passed on the way up is logged; the sequence itself is not.
    struct Case {
        SmartPtr<Object> start;
        Object* found;
        std::vector<const wchar_t*> searched;
    };
    const Case cases[] = {
        {sequence, sequence.get(), {}},
        {frame, sequence.get(), {L" searched Frame_000001", L" searched frames"}},
        {frames, sequence.get(), {L" searched frames"}},
        {nullptr, nullptr, {}},
    };
    for (const Case& c : cases) {
        // The log is emptied for each case, otherwise the lines of earlier walks would be counted
        // again.
        Models::clearLog();
        EXPECT_EQ(Videogrammetry::findMySequence(c.start), c.found);
        const auto lines = logLinesStartingWith(L" searched");
        // The sizes must agree before the loop, because it uses the index of the logged lines to
        // read the expected ones.
        ASSERT_EQ(lines.size(), c.searched.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].text, String(c.searched[i]));
            EXPECT_EQ(lines[i].level, 1000);
        }
    }
    // Outside any sequence the walk reaches the top of the tree.
    EXPECT_EQ(Videogrammetry::findMySequence(folder), nullptr);
}

TEST_F(VideogrammetryTest, FindViewMatchesObjectParentAndNamesake)
{
    SmartPtr<Object> sequence = kyrtest::makeSequence(L"Seq1");
    folder->addChild(sequence);
    SmartPtr<Video> video = Videogrammetry::getFolder<Video>(sequence, String(L"Video"), true);
    SmartPtr<Object> namesake = makeObject(new Video, L"Twin");
    SmartPtr<Object> twin = makeObject(new Video, L"Twin");
    SmartPtr<Object> otherClassTwin = makeObject(new Container, L"Twin");
    // Registers a viewer and hands back its plain address for comparison. The local smart pointer
    // ends with the lambda, so the viewer's lifetime then rests on its registration through
    // addViewer.
    auto open = [](int type, SmartPtr<Object> shown) {
        SmartPtr<BaseViewer> v(new BaseViewer(type, std::move(shown), SmartPtr<ViewWindow>(new ViewWindow(10, 10))));
        BaseViewer::addViewer(v);
        return v.get();
    };

    struct Case {
        const char* what;
        int viewerType;
        SmartPtr<Object> shown;
        // A null object here asks for a viewer of the type whatever it shows.
        SmartPtr<Object> asked;
        int searchType;
        bool found;
    };
    const Case cases[] = {
        {"the object itself", 2, video, video, 2, true},
        {"the object's parent", 2, sequence, video, 2, true},
        {"same name and class", 2, namesake, twin, 2, true},
        {"same name, other class", 2, otherClassTwin, twin, 2, false},
        {"other viewer type", 3, video, video, 2, false},
        {"any object of the type", 3, sequence, nullptr, 3, true},
        {"nothing of the type", 2, video, nullptr, 3, false},
    };
    for (const Case& c : cases) {
        // Each case may see only its own viewer. Without the reset, the type 2 viewer of the video
        // from the first case would answer the case that opens a type 3 viewer and expects
        // nothing.
        ViewHost::instance().reset();
        BaseViewer* viewer = open(c.viewerType, c.shown);
        EXPECT_EQ(Videogrammetry::findView(c.searchType, c.asked), c.found ? viewer : nullptr) << c.what;
    }

    // Views of the split-view manager are never answered.
    ViewHost::instance().reset();
    BaseViewer* managed = open(2, video);
    SmartPtr<CorrSplitviewManager> manager(new CorrSplitviewManager);
    manager->addRelevantView(SmartPtr<BaseViewer>(managed));
    ViewHost::instance().setSplitViewManager(manager);
    // The managed viewer matches in type and object and is the only one open, so null can only
    // come from its being in the manager.
    EXPECT_EQ(Videogrammetry::findView(2, video), nullptr);
    BaseViewer* plain = open(2, video);
    // The managed viewer is passed over and the search goes on, so the plain one opened later is
    // found.
    EXPECT_EQ(Videogrammetry::findView(2, video), plain);
}

TEST_F(VideogrammetryTest, SetLayerCreatesTheLayerOnce)
{
    // A new manager starts the count of add calls and the set of layers afresh.
    context()->setLayerManager(std::make_unique<LayerManager>());
    SmartPtr<Object> a = makeObject(new Container, L"A");
    SmartPtr<Object> b = makeObject(new Container, L"B");
    // Reads the layer number straight from the attribute. The object must carry a Layer attribute
    // of type std::uint32_t, as the result of the cast is used directly.
    auto layerOf = [](const SmartPtr<Object>& o) {
        return dynamic_cast<Attr<std::uint32_t>*>(o->getAttribute(BaseToken::Layer))->value();
    };

    Videogrammetry::setLayer(a, String(L"Targets"));
    Videogrammetry::setLayer(b, String(L"Targets"));
    LayerManager* layers = context()->getLayerManager();
    // Two objects were put on Targets with one add call: the second call found the layer by name
    // and reused its number.
    EXPECT_EQ(layers->addCalls(), 1);
    EXPECT_EQ(layerOf(a), static_cast<std::uint32_t>(layers->getID(String(L"Targets"))));
    EXPECT_EQ(layerOf(b), layerOf(a));

    // The overload with a number goes through a name as well: 18 becomes the text of
    // ObjNames::key(18), and the layer of that name is created and assigned.
    Videogrammetry::setLayer(a, 18u);
    EXPECT_TRUE(layers->layerExists(String(ObjNames::key(18))));
    EXPECT_EQ(layerOf(a), static_cast<std::uint32_t>(layers->getID(String(ObjNames::key(18)))));
    // Moving one object to another layer leaves the other one on Targets.
    EXPECT_NE(layerOf(a), layerOf(b));

    // Without a layer manager nothing changes.
    const std::uint32_t before = layerOf(b);
    context()->setLayerManager(nullptr);
    Videogrammetry::setLayer(b, String(L"Overlaps"));
    EXPECT_EQ(layerOf(b), before);
    // Puts a manager back, so that the context does not leave this test without one.
    context()->setLayerManager(std::make_unique<LayerManager>());
}

TEST_F(VideogrammetryTest, AddGlobalLayerOnlyOnce)
{
    context()->setLayerManager(std::make_unique<LayerManager>());
    context()->setVisibilityManager3d(std::make_unique<VisibilityManager3d>());
    Videogrammetry::addGlobalLayer(String(L"ScanPath"), true);
    Videogrammetry::addGlobalLayer(String(L"InterpolatedScans"), false);
    Videogrammetry::addGlobalLayer(String(L"ScanPath"), false);  // exists: not even its visibility changes

    // Three calls give two layers and two visibility entries, in the order of the calls.
    EXPECT_EQ(context()->getLayerManager()->layers().size(), 2u);
    const auto entries = context()->getVisibilityManager3d()->entries();
    ASSERT_EQ(entries.size(), 2u);
    // ScanPath stays visible although the third call passed false for it.
    EXPECT_TRUE(entries[0].visible);
    EXPECT_FALSE(entries[1].visible);
    EXPECT_FALSE(entries[0].flag);
}

} // namespace
