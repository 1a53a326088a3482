// Pictures of the editor's and the splitter's marks in the 3-D view, drawn
// by the offscreen renderer: a row of grey frame patches along a straight
// scan path, viewed from above. The pictures are kept in the temporary
// folder (kyr-sequence-views) for a look.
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

#include <filesystem>
#include <thread>

using namespace Tamv6m2p4i30t0;
using namespace ViewResources;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

constexpr double kSpacing = 0.05;  // metres between frames along the path

// A 7 x 7 patch of grey points, 2 cm wide, about (x, 0, 0).
void givePatch(Frame& frame, double x)
{
    SmartPtr<ScanDataXYZ> set(new ScanDataXYZ(String(L"Tolvane"), ScanData::HIGH_PRECISION_STORAGE_DIST_FACT));
    set->setSize(7, 7);
    set->setScanDataInterf(SmartPtr<ScanDataInterf>(new ScanDataBlockInterf(*set)));
    const SmartPtr<ScanDataInterf> data = set->getScanDataInterf();
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < 7; ++c) {
            ScanPoint p;
            p.x = static_cast<float>(x + (c - 3) * 0.003);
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
        std::vector<Vek_1_1::Mat4d<double>> trafos;
        for (unsigned i = 0; i < 20; ++i) {
            SmartPtr<Frame> f(new Frame());
            f->init();
            f->index(i);
            f->flags(PoseValid);
            givePatch(*f, i * kSpacing);
            ASSERT_TRUE(sequence->add(f));
            Vek_1_1::Mat4d<double> m = Vek_1_1::Mat4d<double>::identity();
            m(0, 3) = i * kSpacing;
            trafos.push_back(m);
        }
        Videogrammetry::getFolder<Line>(SmartPtr<Object>(sequence.get()), String(L"ScanPath"), true)
            ->trafosAttr()
            ->assign(trafos);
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

    // The 3-D view's picture after framing its content, kept under `name`; BGR.
    static cv::Mat picture(Base3dViewer& view, const std::string& name)
    {
        StateContext context;
        context.viewer = &view;
        UIDispatcher::getCommand(String(L"Camera3d:ViewISO_TOP_R_NO_ANIMATE"))->execute(context);
        const SmartPtr<Image> image = view.getOglViewer()->renderToImage();
        cv::Mat rgba(image->height(), image->width(), CV_8UC4, image->rgba().data()), bgr;
        cv::cvtColor(rgba, bgr, cv::COLOR_RGBA2BGR);
        const auto dir = std::filesystem::temp_directory_path() / "kyr-sequence-views";
        std::filesystem::create_directories(dir);
        cv::imwrite((dir / name).string(), bgr);
        return bgr.clone();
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
    ASSERT_TRUE(splitter->splitAt(8));
    splitter->window()->control(IDC_SLIDER_FRAME_RANGE)->position = 14;
    splitter->scroll(IDC_SLIDER_FRAME_RANGE, 8, 14);
    splitter->updateAllUIElements();
    const cv::Mat split = picture(*view, "splitter-two-parts.png");
    // The marker is yellow; every frame is painted (yellow before the slider, else its part's colour): none stays grey.
    EXPECT_GT(count(split, {0, 255, 255}), 0);
    EXPECT_EQ(count(split, {128, 128, 128}), 0);
    cv::Mat lit;
    cv::cvtColor(split, lit, cv::COLOR_BGR2GRAY);
    EXPECT_GT(cv::countNonZero(lit), count(split, {0, 255, 255}));
}

} // namespace
