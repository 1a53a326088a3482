#include "src/DataStructures/Video.h"

#include "src/DataStructures/Videogrammetry.h"
#include "tests/src/DataStructures/TreeFixture.h"

#include <fstream>
#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

class VideoTest : public kyrtest::TreeFixture {
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        sequence = kyrtest::makeSequence(L"Seq1");
        folder->addChild(sequence);
        video = Videogrammetry::getFolder<Video>(sequence, String(L"Video"), true);
    }

    // A picture view of the video in a window of the given client size.
    BaseViewer* openPictureView(int width, int height)
    {
        SmartPtr<BaseViewer> v(new BaseViewer(ViewerType::Picture, SmartPtr<Object>(video),
                                              SmartPtr<ViewWindow>(new ViewWindow(width, height))));
        BaseViewer::addViewer(v);
        return v.get();
    }

    // A 3-D view in a split frame of the given size, with the video's picture view in column 1.
    SplitViewFrame* openSplitFrame(int width, int height)
    {
        frame = SmartPtr<SplitViewFrame>(new SplitViewFrame(width, height));
        SmartPtr<BaseViewer> view3d(
            new BaseViewer(ViewerType::View3d, sequence, SmartPtr<ViewWindow>(new ViewWindow(width, height, nullptr))));
        view3d->setViewFrame(frame);
        BaseViewer::addViewer(view3d);
        video->setViewer3d(view3d.get());
        frame->openPictureView(SmartPtr<Object>(video));
        return frame.get();
    }

    std::vector<int> columns() const
    {
        int w0 = 0, m0 = 0, w1 = 0, m1 = 0;
        frame->splitter()->getColumnInfo(0, w0, m0);
        frame->splitter()->getColumnInfo(1, w1, m1);
        return {w0, m0, w1, m1};
    }

    SmartPtr<Object> sequence;
    SmartPtr<Video> video;
    SmartPtr<SplitViewFrame> frame;
};

TEST_F(VideoTest, NewVideoDefaults)
{
    EXPECT_EQ(video->objectHideType(), 3);
    EXPECT_EQ(video->splitRatio(), 0.33);
    EXPECT_EQ(video->windowVisibilityConfig(), 0);
    EXPECT_EQ(video->viewer3d(), nullptr);
    EXPECT_FALSE(video->forwardToPicture());
    EXPECT_EQ(dynamic_cast<Attr<String>*>(video->getAttribute(8))->value(), String(L"bmp"));
    EXPECT_EQ(video->getAttrToken(String(L"ObjectHideType")), 32u);

    SmartPtr<Video> details = Videogrammetry::getFolder<Video>(sequence, String(L"TrackingDetails"), true);
    details->setDisplayName(String(L"Tracking Details"));
    EXPECT_EQ(details->getDisplayName(), String(L"Video"));
    EXPECT_FALSE(video->mayCopyTo(folder.get()));
    EXPECT_FALSE(video->mayMoveTo(folder.get(), video.get()));
    EXPECT_TRUE(video->mayMoveTo(folder.get(), sequence.get()));

    video->objectHideType(1);
    SmartPtr<Video> copy = video->duplicate(CreateType::Copy).cast<Video>();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->objectHideType(), 1);
    EXPECT_EQ(copy->splitRatio(), 0.33);
}

TEST_F(VideoTest, UpdateFromWorkerQueuesOneFunctorThatShowsAndZooms)
{
    BaseViewer* view = openPictureView(644, 484);
    const cv::Mat image(960, 1280, CV_8UC3, cv::Scalar(10, 20, 30));
    std::thread([&] { EXPECT_EQ(video->updatePicture(image, true), 0); }).join();

    EXPECT_EQ(pendingUi(), 1u);
    const auto deferrals = logLinesStartingWith(L"Adding Functor");
    ASSERT_EQ(deferrals.size(), 1u);
    EXPECT_EQ(deferrals[0].level, 8);
    EXPECT_EQ(deferrals[0].file, "src\\DataStructures\\VideoFN");
    EXPECT_EQ(deferrals[0].line, 264);
    EXPECT_TRUE(view->calls().empty());  // nothing happens off the user-interface thread
    ASSERT_TRUE(video->getBitmap());
    EXPECT_EQ(video->getBitmap()->width(), 1280);

    EXPECT_EQ(pumpUi(), 1u);
    EXPECT_EQ(view->calls(), (std::vector<std::string>{"updatePicture", "updateView", "setZoom"}));
    EXPECT_EQ(view->zoomRequests(), std::vector<double>{0.5});
    EXPECT_EQ(view->shownBitmap(), video->getBitmap());
    EXPECT_TRUE(video->isModified());
    EXPECT_EQ(pendingUi(), 0u);

    // Without the zoom request the view only refreshes.
    std::thread([&] { video->updatePicture(image, false); }).join();
    pumpUi();
    EXPECT_EQ(view->calls().size(), 5u);
    EXPECT_EQ(view->calls().back(), "updateView");
}

TEST_F(VideoTest, EmptyImageShowsGreyPlaceholder)
{
    BaseViewer* view = openPictureView(644, 484);
    video->updatePicture(cv::Mat(), false);
    pumpUi();
    SmartPtr<BitmapPS> shown = view->shownBitmap();
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width(), 320);
    EXPECT_EQ(shown->height(), 240);
    EXPECT_EQ(shown->pixel(0, 0), 0x888888u);
    EXPECT_EQ(shown->pixel(319, 239), 0x888888u);

    // An unsupported image type leaves no bitmap; the view is not touched.
    const std::size_t callsBefore = view->calls().size();
    video->updatePicture(cv::Mat(4, 4, CV_16UC1), true);
    pumpUi();
    EXPECT_FALSE(video->getBitmap());
    EXPECT_EQ(view->calls().size(), callsBefore);
}

TEST_F(VideoTest, ZoomToFit)
{
    struct Case {
        const char* what;
        int windowWidth, windowHeight, cols, rows;
        double currentZoom;
        std::vector<double> requests;
    };
    const Case cases[] = {
        {"1280x960 into 644x484", 644, 484, 1280, 960, 1.0, {0.5}},
        {"within 0.01 of the current zoom", 644, 484, 1280, 960, 0.505, {}},
        {"a tiny window gives 0.1", 10, 10, 1280, 960, 1.0, {0.1}},
        {"the narrower side decides", 1004, 484, 1280, 960, 1.0, {0.5}},
        {"an empty bitmap counts as 640x480", 324, 244, 0, 0, 1.0, {0.5}},
    };
    for (const Case& c : cases) {
        ViewHost::instance().reset();
        BaseViewer* view = openPictureView(c.windowWidth, c.windowHeight);
        if (c.currentZoom != 1.0) view->setZoom(c.currentZoom);
        const std::size_t before = view->zoomRequests().size();
        Video::zoomToFit(view, SmartPtr<BitmapPS>(new BitmapPS(c.cols, c.rows)));
        const auto all = view->zoomRequests();
        EXPECT_EQ(std::vector<double>(all.begin() + before, all.end()), c.requests) << c.what;
    }
    Video::zoomToFit(nullptr, SmartPtr<BitmapPS>(new BitmapPS(1, 1)));  // nothing to do
}

TEST_F(VideoTest, ShowOpensAViewOnce)
{
    video->executeAction(String(AttrStrings::key(17)));
    ASSERT_EQ(ViewHost::instance().openedViews(), 1);
    BaseViewer* view = Videogrammetry::findView(ViewerType::Picture, SmartPtr<Object>(video));
    ASSERT_TRUE(view);
    ASSERT_EQ(view->getWindow()->postedMessages().size(), 1u);
    EXPECT_EQ(view->getWindow()->postedMessages()[0].id, ViewWindow::kSizeMessage);
    EXPECT_TRUE(video->hasValidData());  // the grey placeholder
    EXPECT_EQ(video->getData()->width(), 320);
    EXPECT_EQ(dynamic_cast<Attr<String>*>(video->getAttribute(BaseToken::Action))->value(),
              String(AttrStrings::key(17)));

    video->executeAction(String(AttrStrings::key(17)));
    EXPECT_EQ(ViewHost::instance().openedViews(), 1);

    // From a worker the show waits for the user-interface thread.
    ViewHost::instance().reset();
    std::thread([&] { video->executeAction(String(AttrStrings::key(17))); }).join();
    EXPECT_EQ(ViewHost::instance().openedViews(), 0);
    EXPECT_EQ(logLinesStartingWith(L"Adding Functor").back().line, 128);
    pumpUi();
    EXPECT_EQ(ViewHost::instance().openedViews(), 1);
}

TEST_F(VideoTest, ShowBesideA3dViewOpensInItsFrame)
{
    openSplitFrame(1000, 500);
    BaseViewer::removeViewer(Videogrammetry::findView(ViewerType::Picture, SmartPtr<Object>(video)));
    video->executeAction(String(AttrStrings::key(17)));
    EXPECT_EQ(ViewHost::instance().openedViews(), 0);
    EXPECT_EQ(frame->calls(), (std::vector<std::string>{"openPictureView", "openPictureView"}));
    BaseViewer* view = Videogrammetry::findView(ViewerType::Picture, SmartPtr<Object>(video));
    ASSERT_TRUE(view);
    EXPECT_EQ(view->getWindow()->getParent(), frame->splitter());

    // Without a way to open a view the show reports and leaves the action unset.
    ViewHost::instance().reset();
    video->setViewer3d(nullptr);
    ViewHost::instance().setOpenViewsEnabled(false);
    video->getAttribute(BaseToken::Action)->setZero();
    video->executeAction(String(AttrStrings::key(17)));
    EXPECT_TRUE(dynamic_cast<Attr<String>*>(video->getAttribute(BaseToken::Action))->value().isEmpty());
}

TEST_F(VideoTest, TearDownKeepsTheImageAndLeavesThe3dView)
{
    openSplitFrame(1000, 500);
    BaseViewer* picture = Videogrammetry::findView(ViewerType::Picture, SmartPtr<Object>(video));
    ASSERT_TRUE(picture);
    video->updatePicture(cv::Mat(48, 64, CV_8UC3, cv::Scalar(1, 2, 3)), false);
    pumpUi();
    const String tearDown(AttrStrings::key(0));

    // Not shown in the active viewer: nothing to do.
    video->executeAction(tearDown);
    EXPECT_FALSE(video->hasValidData());
    EXPECT_EQ(frame->calls().size(), 1u);

    // From a worker it waits for the user-interface thread.
    BaseViewer::makeActiveViewer(picture);
    std::thread([&] { video->executeAction(tearDown); }).join();
    EXPECT_FALSE(video->hasValidData());
    EXPECT_EQ(logLinesStartingWith(L"Adding Functor").back().line, 228);
    EXPECT_EQ(pumpUi(), 1u);

    // The shown image becomes the picture's data; the frame keeps only the 3-D view.
    ASSERT_TRUE(video->hasValidData());
    EXPECT_EQ(video->getData()->width(), 64);
    EXPECT_EQ(frame->calls().back(), "showOnly");
    EXPECT_EQ(Videogrammetry::findView(ViewerType::Picture, SmartPtr<Object>(video)), nullptr);
    EXPECT_EQ(BaseViewer::getActiveViewer(nullptr, ViewerType::View3d, 0), video->viewer3d());
}

TEST_F(VideoTest, WindowVisibilityLayouts)
{
    openSplitFrame(1000, 500);
    struct Case {
        int config;
        std::vector<int> columns;  // width 0, minimum 0, width 1, minimum 1
    };
    const Case cases[] = {
        {3, {330, 1, 669, 1}},  // no bitmap: no aspect fit
        {2, {1000, 1, 0, 0}},
        {0, {1, 0, 999, 1}},
        {1, {1, 0, 999, 1}},
    };
    for (const Case& c : cases) {
        video->configureWindowVisibility(c.config);
        EXPECT_EQ(pendingUi(), 1u) << c.config;  // always queued, even from this thread
        pumpUi();
        EXPECT_EQ(columns(), c.columns) << c.config;
        EXPECT_EQ(video->windowVisibilityConfig(), c.config);
    }
    const int layouts = frame->splitter()->layoutCount();
    video->configureWindowVisibility(7);  // only re-lays out
    pumpUi();
    EXPECT_EQ(frame->splitter()->layoutCount(), layouts + 1);
    EXPECT_EQ(columns(), (std::vector<int>{1, 0, 999, 1}));

    // Re-applying the split reads the current column 0 width back first.
    video->configureWindowVisibility(3);
    pumpUi();
    frame->splitter()->setColumnInfo(0, 500, 1);
    video->configureWindowVisibility(3);
    pumpUi();
    EXPECT_DOUBLE_EQ(video->splitRatio(), 0.5);
    EXPECT_EQ(columns(), (std::vector<int>{500, 1, 500, 1}));
}

TEST_F(VideoTest, SplitLayoutFitsTheImageAspect)
{
    struct Case {
        int cols, rows, height, c0, c1, wantC0, wantC1;
    };
    const Case cases[] = {
        {640, 480, 500, 330, 669, 332, 667},  // 4:3 at 500 px high wants 666.7 px
        {100, 100, 500, 330, 669, 499, 500},  // square: searched down to 500
        {0, 480, 500, 330, 669, 330, 669},    // empty image: unchanged
        {640, 0, 500, 330, 669, 330, 669},
        {640, 480, 0, 330, 669, 330, 669},    // no height: unchanged
    };
    for (const Case& c : cases) {
        int c0 = c.c0, c1 = c.c1;
        Video::fitAspect(c.cols, c.rows, c.height, c0, c1);
        EXPECT_EQ(c0, c.wantC0) << c.cols << "x" << c.rows;
        EXPECT_EQ(c1, c.wantC1) << c.cols << "x" << c.rows;
        EXPECT_EQ(c0 + c1, c.c0 + c.c1);
    }
}

TEST_F(VideoTest, FileNameLookup)
{
    const auto repo = repositoryDir();
    EXPECT_EQ(video->getFileName(String(L"/base"), 0), String(L"/base/Seq1.bmp"));
    EXPECT_EQ(video->getFileName(String(L"/base"), 1), String((repo / "Seq1.bmp").string()));

    std::ofstream(repo / "RawScans" / "Seq1.bmp") << "x";
    EXPECT_EQ(video->getFileName(String(L"/base"), 0), String((repo / "RawScans" / "Seq1.bmp").string()));
    std::ofstream(repo / "Seq1.bmp") << "x";
    EXPECT_EQ(video->getFileName(String(L"/base"), 0), String((repo / "Seq1.bmp").string()));

    // A parent name that is no plain file name gives no path at all.
    sequence->setName(String(L"../Seq1"));
    EXPECT_TRUE(video->getFileName(String(L"/base"), 1).isEmpty());
}

} // namespace

namespace {

TEST_F(VideoTest, WorkerUpdatesWhileTheUserInterfacePumps)
{
    BaseViewer* view = openPictureView(644, 484);
    constexpr int kUpdates = 100;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kUpdates; ++i) video->updatePicture(cv::Mat(48, 64, CV_8UC1, cv::Scalar(i)), i % 2 == 0);
        done = true;
    });
    std::size_t ran = 0;
    while (!done.load()) ran += pumpUi();
    worker.join();
    ran += pumpUi();

    EXPECT_EQ(ran, static_cast<std::size_t>(kUpdates));
    EXPECT_EQ(logLinesStartingWith(L"Adding Functor").size(), static_cast<std::size_t>(kUpdates));
    EXPECT_EQ(view->shownBitmap(), video->getBitmap());
    EXPECT_EQ(video->getBitmap()->pixel(0, 0), static_cast<std::uint32_t>(kUpdates - 1) * 0x010101u);
}

} // namespace
