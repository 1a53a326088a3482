// The view settings that the 3-D view commands read and change: navigation,
// input mode, camera type and point size of the active 3-D viewer; other
// viewers answer nothing and change nothing.
#include "src/DataStructures/ViewSettings.h"

#include "tests/src/DataStructures/TreeFixture.h"

#include "Tam3d/Base3dViewer.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/TreeObjects.h"

#include <gtest/gtest.h>

#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;

namespace {

// Gives each test a Container to show, hung below the fixture's folder, and builds 3-D viewers for
// it on demand. The viewers stay in the fixture because a context refers to its viewer by plain
// pointer only.
class ViewSettings : public kyrtest::TreeFixture {
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        // The thread that runs the test is registered as the main thread before any viewer is
        // built.
        MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        Base3dViewer::installHostViews();
        shown = SmartPtr<Object>(new Container());
        shown->init();
        folder->addChild(shown);
    }
    void TearDown() override
    {
        // The shown object leaves the folder first, while the base fixture still has its tree.
        folder->rmChild(shown.get());
        TreeFixture::TearDown();
    }
    // A 3-D viewer of `type` as the context's viewer.
    StateContext contextOf(int type)
    {
        // The list owns the viewer and keeps it alive for the returned context. The newest viewer
        // is the last entry, so a test reaches it through views.back() after this call.
        views.push_back(SmartPtr<Base3dViewer>(new Base3dViewer(shown, nullptr, type)));
        StateContext context;
        context.viewer = views.back().get();
        return context;
    }

    SmartPtr<Object> shown;
    std::vector<SmartPtr<Base3dViewer>> views;
};

TEST_F(ViewSettings, OnlyThreeDViewersAnswer)
{
    BaseViewer flat(ViewerType::Picture, shown, nullptr);
    StateContext none;  // no active viewer at all
    StateContext picture;
    picture.viewer = &flat;
    StateContext other = contextOf(4);
    // Three ways of having no suitable viewer: none at all, a viewer of another class, and a 3-D
    // viewer whose type is neither 5 nor 7.
    for (StateContext* c : {&none, &picture, &other}) {
        EXPECT_EQ(RenderTools::navigationHandler(*c), -1);
        EXPECT_EQ(RenderTools::cameraType(*c), -1);
        EXPECT_EQ(RenderTools::getScanPointSettings(*c), -1);
        // Asking for mode -1 is still answered with false, so the number that the other getters
        // use for "no answer" does not pass as a match.
        EXPECT_FALSE(RenderTools::isInputMode(*c, -1));
        RenderTools::setScanPointSettings(*c, 3);
    }
    // The type 4 viewer was the first one built in this test, hence index 0. The loop tried to set
    // 3 mm on it, and its mode is still 2.
    EXPECT_EQ(views[0]->getOglViewer()->getScanPointSettings().mode(), 2);  // type 4 left alone
    for (int type : {5, 7}) {
        StateContext c = contextOf(type);
        EXPECT_EQ(RenderTools::navigationHandler(c), Base3dViewer::kExamineNavigation) << type;
    }
}

TEST_F(ViewSettings, BackToNavigationKeepsFlyOrExamine)
{
    StateContext c = contextOf(5);
    Base3dViewer& view = *views.back();
    struct Case {
        int handler;
        int after;
    };
    for (const Case& k : {Case{Base3dViewer::kFlyNavigation, Base3dViewer::kFlyNavigation},
                          Case{Base3dViewer::kExamineNavigation, Base3dViewer::kExamineNavigation},
                          Case{-1, Base3dViewer::kExamineNavigation}}) {
        // Fly and examine survive the return to navigation; with -1, meaning neither of them,
        // examine is chosen.
        view.setNavigationHandler(k.handler);
        view.pushInputMode(41);  // a view tool is active
        EXPECT_TRUE(RenderTools::isInputMode(c, 41));
        EXPECT_FALSE(RenderTools::isInputMode(c, 42));
        RenderTools::setNavigationMode(c);
        EXPECT_EQ(view.navigationHandler(), k.after) << k.handler;
        // The pushed mode 41 is no longer the input mode, so the tool does not stay active beside
        // navigation.
        EXPECT_FALSE(RenderTools::isInputMode(c, 41));
    }
}

TEST_F(ViewSettings, CameraTypeMapsTheViewersSetting)
{
    StateContext c = contextOf(5);
    // The camera type is changed on the viewer's own root, behind the context, so each answer has
    // to be read afresh.
    _3Root& root = *views.back()->getOglViewer()->getRoot();
    // The two known values come out swapped, 1 as 0 and 0 as 1; other values, such as 2, give -1.
    for (auto [value, answer] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{2, -1}, std::pair{-1, -1}}) {
        root.setCameraType(value);
        EXPECT_EQ(RenderTools::cameraType(c), answer) << value;
    }
}

TEST_F(ViewSettings, PointSizeInMillimetresSwitchesBetweenMetricAndPixelMode)
{
    StateContext c = contextOf(7);
    const SmartPtr<OglViewer> viewer = views.back()->getOglViewer();
    EXPECT_EQ(RenderTools::getScanPointSettings(c), 0);  // pixel mode at first
    RenderTools::setScanPointSettings(c, 3);
    EXPECT_EQ(viewer->getScanPointSettings().mode(), 3);
    EXPECT_EQ(RenderTools::getScanPointSettings(c), 3);
    // 3 mm are stored as the float 0.003f. Widened to double it differs from the literal 0.003 by
    // more than this comparison allows, so the expected value takes the same way through float.
    EXPECT_DOUBLE_EQ(viewer->getRenderer3D()->pointSizeMetres(), static_cast<double>(0.003f));
    RenderTools::setScanPointSettings(c, 0);
    EXPECT_EQ(RenderTools::getScanPointSettings(c), 0);
    // Word 7 holds the metric size in metres. Size 0 switches the mode without clearing it, while
    // the renderer's size does drop to zero.
    EXPECT_FLOAT_EQ(viewer->getScanPointSettings().floatWord(7), 0.003f);  // the metric size stays
    EXPECT_EQ(viewer->getRenderer3D()->pointSizeMetres(), 0.0);

    // Other modes read as 1000; metric sizes round to the nearest millimetre.
    ScanPointSettings settings = viewer->getScanPointSettings();
    // The metric size is still 0.003 here, yet the answer is 1000: the mode is looked at before
    // the size.
    settings.setMode(9);
    viewer->setScanPointSettings(settings);
    EXPECT_EQ(RenderTools::getScanPointSettings(c), 1000);
    settings.setMode(3);
    // In millimetres these are 2.4, 2.6 and 10.4, so they read as 2, 3 and 10; cutting off the
    // fraction would give 2 for the second.
    for (auto [metres, mm] : {std::pair{0.0024f, 2}, std::pair{0.0026f, 3}, std::pair{0.0104f, 10}}) {
        settings.setFloatWord(7, metres);
        // The settings are a local copy, so a changed word reaches the viewer only when they are
        // written back.
        viewer->setScanPointSettings(settings);
        EXPECT_EQ(RenderTools::getScanPointSettings(c), mm) << metres;
    }
}

} // namespace
