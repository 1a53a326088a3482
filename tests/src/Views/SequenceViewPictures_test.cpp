// Pictures of the editor's and the splitter's marks in the 3-D view, drawn
// by the offscreen renderer: a row of grey frame patches along a straight
// scan path, viewed from above. With KYR_KEEP_TEST_PICTURES set the pictures
// are kept in the temporary folder (kyr-sequence-views) for a look.
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/FrameFlag.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Views/DlgSequenceEditor.h"
#include "src/Views/DlgSequenceSplitter.h"
#include "src/Views/ViewResources.h"
#include "tests/src/DataStructures/TreeFixture.h"

#include "TamLib/Line.h"
#include "TamLib/MainThreadIdContainer.h"
#include "TamLib/ScanDataXYZ.h"
#include "TamLib/ScanPoints.h"
#include "TamLib/SyncMessageBox.h"
#include "TamLib/UIDispatcher.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

using namespace Tamv6m2p4i30t0;
using namespace ViewResources;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr double kSpacing = 0.05;  // metres between frames along the path

// A 7 x 7 patch of grey points, 2 cm wide, about the frame's origin.
void givePatch(Frame& frame)
{
    SmartPtr<ScanDataXYZ> set(new ScanDataXYZ(String(L"Tolvane"), ScanData::HIGH_PRECISION_STORAGE_DIST_FACT));
    set->setSize(7, 7);
    set->setScanDataInterf(SmartPtr<ScanDataInterf>(new ScanDataBlockInterf(*set)));
    const SmartPtr<ScanDataInterf> data = set->getScanDataInterf();
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) {
            ScanPoint p;
            p.x = static_cast<float>((c - 3) * 0.003);
            p.y = static_cast<float>((r - 3) * 0.003);
            p.z = 0.0f;
            p.r = p.g = p.b = 128;
            p.flags = ScanPoint::kColorValid;
            data->writePoint(c, r, p);
        }
    frame.setPointSet(set);
}

class SequenceViewPictures : public kyrtest::TreeFixture {
protected:
    void SetUp() override
    {
        TreeFixture::SetUp();
        MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        setMessageBoxPresenter([](const String&, unsigned, bool) { return MessageBoxAnswer::Yes; });
        DlgSequenceSplitter::setSplitPending(false);
        sequence = SmartPtr<Sequence>(new Sequence());
        sequence->init();
        sequence->setName(String(L"Scan"));
        sequence->processAddState(0x20000);
        folder->addChild(sequence);
        // Frame i sits at x = i * kSpacing; the scan path follows the frames.
        for (unsigned i = 0; i < 20; ++i) {
            SmartPtr<Frame> f(new Frame());
            f->init();
            f->index(i);
            f->flags(PoseValid | DenseScan);
            Vek_1_1::Mat4d<double> m = Vek_1_1::Mat4d<double>::identity();
            m(0, 3) = i * kSpacing;
            f->setTrafoOut(m);
            givePatch(*f);
            ASSERT_TRUE(sequence->add(f));
        }
        sequence->updateScanPath();
    }
    void TearDown() override
    {
        setMessageBoxPresenter({});
        BaseViewer::removeAllViewers();
        TreeFixture::TearDown();
    }

    template <class View>
    static View* findView()
    {
        for (int i = 0; i < BaseViewer::getNumViewers(); ++i)
            if (auto* v = dynamic_cast<View*>(BaseViewer::getViewer(i))) return v;
        return nullptr;
    }

    // The 3-D view's picture after framing its content, kept under `name`; BGR, top row first.
    static cv::Mat picture(Base3dViewer& view, const std::string& name)
    {
        StateContext context;
        context.viewer = &view;
        UIDispatcher::getCommand(String(L"Camera3d:ViewISO_TOP_R_NO_ANIMATE"))->execute(context);
        const SmartPtr<Image> image = view.getOglViewer()->renderToImage();
        cv::Mat rgba(image->height(), image->width(), CV_8UC4, image->rgba().data()), bgr;
        cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
        cv::flip(bgr, bgr, 0);  // the image holds its bottom row first
        if (std::getenv("KYR_KEEP_TEST_PICTURES")) {
            const auto dir = std::filesystem::temp_directory_path() / "kyr-sequence-views";
            std::filesystem::create_directories(dir);
            cv::imwrite((dir / name).string(), bgr);
        }
        return bgr.clone();
    }
    // The pixel a point of the shown content falls on: the camera's pinhole.
    static cv::Point pixelOf(const Camera::State& s, const cv::Mat& image, const cv::Vec3d& x)
    {
        const cv::Vec3d z(s.direction.x, s.direction.y, s.direction.z);
        const cv::Vec3d y = -cv::Vec3d(s.up.x, s.up.y, s.up.z);
        const cv::Vec3d d = x - cv::Vec3d(s.position.x, s.position.y, s.position.z);
        const double f = s.focal * image.cols / s.focalWidth;
        return {static_cast<int>(std::nearbyint(f * d.dot(y.cross(z)) / d.dot(z) + image.cols / 2)),
                static_cast<int>(std::nearbyint(f * d.dot(y) / d.dot(z) + image.rows / 2))};
    }
    static int colourDistance(const cv::Vec3b& a, const cv::Vec3b& b)
    {
        return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
    }
    // Pixels within 40 of `bgr` in every channel.
    static int count(const cv::Mat& image, cv::Vec3b bgr)
    {
        cv::Mat mask;
        cv::inRange(image, cv::Scalar(std::max(0, bgr[0] - 40), std::max(0, bgr[1] - 40), std::max(0, bgr[2] - 40)),
                    cv::Scalar(std::min(255, bgr[0] + 40), std::min(255, bgr[1] + 40), std::min(255, bgr[2] + 40)), mask);
        return cv::countNonZero(mask);
    }

    SmartPtr<Sequence> sequence;
};

TEST_F(SequenceViewPictures, EditorShowsCurrentFrameSelectionAndMarkers)
{
    StateContext context;
    context.target = sequence.get();
    ASSERT_EQ(UIDispatcher::getCommand(String(L"Sequence:OpenEditor"))->execute(context), CommandResult::Done);
    auto* editor = findView<DlgSequenceEditor>();
    ASSERT_NE(editor, nullptr);
    Base3dViewer& view = *editor->shownViewer();
    const cv::Mat before = picture(view, "editor-opened.png");
    // Frame 0 is the current one at the start: one yellow patch and sphere, nothing blue.
    EXPECT_GT(count(before, {0, 255, 255}), 0);
    EXPECT_EQ(count(before, {255, 0, 0}), 0);

    editor->window()->control(IDC_SLIDER_FRAME_RANGE)->position = 5;
    editor->scroll(IDC_SLIDER_FRAME_RANGE, 8, 5);
    editor->click(IDC_BUTTON_SELECTION);
    editor->window()->control(IDC_SLIDER_FRAME_RANGE)->position = 12;
    editor->scroll(IDC_SLIDER_FRAME_RANGE, 8, 12);
    const cv::Mat selected = picture(view, "editor-selection-5-12.png");
    const int yellow = count(selected, {0, 255, 255}), blue = count(selected, {255, 0, 0}),
              grey = count(selected, {128, 128, 128});
    // Seven blue patches, the line and the anchor sphere against one yellow patch and sphere.
    EXPECT_GT(blue, 3 * yellow);
    EXPECT_GT(yellow, 0);
    EXPECT_GT(grey, blue / 2);  // the twelve frames outside the selection stay grey
}

TEST_F(SequenceViewPictures, SplitterShowsPartColoursAndMarker)
{
    StateContext context;
    context.target = sequence.get();
    ASSERT_EQ(UIDispatcher::getCommand(String(L"Sequence:OpenSplitter"))->execute(context), CommandResult::Done);
    auto* splitter = findView<DlgSequenceSplitter>();
    ASSERT_NE(splitter, nullptr);
    auto* view = findView<Base3dViewer>();
    ASSERT_NE(view, nullptr);
    // Parts 0-7 and 8-19; the slider at 14 stands in the second part.
    ASSERT_TRUE(splitter->splitAt(8));
    splitter->updateAllUIElements();
    splitter->window()->control(IDC_SLIDER_FRAME_RANGE)->position = 14;
    splitter->scroll(IDC_SLIDER_FRAME_RANGE, 8, 14);
    const cv::Mat split = picture(*view, "splitter-two-parts.png");
    const Camera::State camera = view->getOglViewer()->getRoot()->getCamera()->state();

    const ByteColour first = DlgSequenceSplitter::partColour(0), second = DlgSequenceSplitter::partColour(1);
    const cv::Vec3b yellow{0, 255, 255}, firstBgr{first.b, first.g, first.r}, secondBgr{second.b, second.g, second.r};
    ASSERT_GT(colourDistance(firstBgr, secondBgr), 80);
    ASSERT_GT(colourDistance(firstBgr, yellow), 80);
    ASSERT_GT(colourDistance(secondBgr, yellow), 80);
    // Frames of the first part in its colour, those of the second part before
    // the slider yellow, the rest in the second part's colour; frame 14 lies
    // under the marker. Tallied on the patch rows away from the scan path,
    // one pixel around where each point falls.
    const cv::Vec3b candidates[3] = {firstBgr, yellow, secondBgr};
    for (int i = 0; i < 20; ++i) {
        if (i == 14) continue;
        const int want = i < 8 ? 0 : i < 14 ? 1 : 2;
        int tally[3] = {0, 0, 0};
        for (int r : {-3, 3})
            for (int c = -3; c <= 3; ++c) {
                const cv::Point p = pixelOf(camera, split, {i * kSpacing + c * 0.003, r * 0.003, 0.0});
                ASSERT_TRUE(cv::Rect(1, 1, split.cols - 2, split.rows - 2).contains(p)) << i;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        for (int k = 0; k < 3; ++k)
                            if (colourDistance(split.at<cv::Vec3b>(p + cv::Point(dx, dy)), candidates[k]) <= 60) ++tally[k];
            }
        EXPECT_GE(tally[want], 14) << "frame " << i;
        EXPECT_GE(tally[want], 9 * (tally[0] + tally[1] + tally[2] - tally[want])) << "frame " << i;
    }
    // The marker sphere covers frame 14: shaded yellow.
    const cv::Vec3b marker = split.at<cv::Vec3b>(pixelOf(camera, split, {14 * kSpacing, 0.0, 0.0}));
    EXPECT_TRUE(marker[0] < 60 && marker[1] > 120 && std::abs(marker[1] - marker[2]) < 30) << marker;
    // Each part's scan path is in its colour.
    EXPECT_LE(colourDistance(split.at<cv::Vec3b>(pixelOf(camera, split, {3.5 * kSpacing, 0.0, 0.0})), firstBgr), 60);
    EXPECT_LE(colourDistance(split.at<cv::Vec3b>(pixelOf(camera, split, {17.5 * kSpacing, 0.0, 0.0})), secondBgr), 60);
    EXPECT_EQ(count(split, {128, 128, 128}), 0) << "a frame left grey";
}

} // namespace
