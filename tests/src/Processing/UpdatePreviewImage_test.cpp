// The preview of a saved sequence: the other 3-D views closed first, the
// guards that end the update at once, the old preview kept for a picture of
// one colour, a simulated scanning run that gets a real preview and
// "@preview.jpg" in the project folder (an existing one left as it is), and
// the saving step that hands the update to the user-interface thread.
#include "tests/src/Processing/SavingFixture.h"

#include "src/Base/ProgressChannel.h"
#include "src/DataStructures/Video.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/Processing/KyrCmdTools.h"
#include "src/Processing/SaveSequence.h"
#include "src/Processing/UpdatePreviewImage.h"
#include "tests/support/RenderScene.h"
#include "tests/support/UiThreadHelpers.h"

#include "TamLib/BaseViewer.h"
#include "TamLib/MainThreadIdContainer.h"
#include "sim/scanner/ScanTrajectory.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/world/TrackingScene.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

using namespace saving_test;

namespace {

// Ends with the quotation mark before the sequence's name, so a test can append the name and the
// rest to get the whole log line.
constexpr const wchar_t* kInvalidPreview = L"Invalid preview creation for sequence \"";

// Binary mode keeps line ends as they are, so two results can be compared byte for byte. A file
// that can't be opened gives an empty string.
std::string fileBytes(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class UpdatePreviewImageTest : public SavingFixture {
protected:
    void SetUp() override
    {
        SavingFixture::SetUp();
        // Makes the test's own thread the user-interface thread; any std::thread started by a test
        // then counts as a foreign one.
        Tam::MainThreadIdContainer::setMainThreadID(std::this_thread::get_id());
        sequence->inQUARN();
        video = Tam::Videogrammetry::getFolder<Tam::Video>(SmartPtr<Tam::Object>(sequence.get()));
        // A failed assertion in SetUp keeps the test body from running, so the tests may use the
        // video without checking it.
        ASSERT_TRUE(video);
        std::filesystem::create_directories(project);  // the repository has a directory once it exists
        previewFile = project / "@preview.jpg";
    }
    void TearDown() override
    {
        // The viewer list is static and would carry open views over into the next test.
        Tam::BaseViewer::removeAllViewers();
        video.reset();
        SavingFixture::TearDown();
    }

    // A scanning run of the standard scene: frames along the seeded path
    // with their true poses, each scanning the scene on a coarse grid of
    // rays in the colours of the scene's texture.
    void addSimulatedRun()
    {
        // Scene and path come from fixed seeds, so each call yields the same run. Frames are
        // appended to the sequence, and Started3D is set last.
        const sim::Scene scene = sim::makeTrackingScene(1);
        KyrSim::ScanPathConfig config;
        config.frames = 48;
        config.seed = 3;
        const KyrSim::ScanTrajectory path(config);
        // With a focal length of 40 cells, cell (18, 24) looks straight ahead, and column 0 has
        // the slope -24 / 40 = -0.6.
        constexpr int kCols = 48, kRows = 36;
        constexpr double kFocal = 40.0;
        // Takes every eighth of the 48 path positions, 0 to 40, which makes six frames.
        for (int i = 0; i < config.frames; i += 8) {
            const sim::Pose truth = KyrSim::WorldImageSource::rigPose(path.pose(i / config.framesPerSecond));
            const render_test::Pose pose{truth.R, truth.t};
            // The pose maps world to camera, so the transposed rotation turns the cell's direction
            // into the world, where the scene is intersected from the camera's centre. Points and
            // colours both use this function and so agree cell by cell.
            const auto hitOf = [&](int r, int c) {
                const cv::Vec3d ray =
                    cv::normalize(pose.R.t() * cv::Vec3d((c - kCols / 2) / kFocal, (r - kRows / 2) / kFocal, 1));
                return scene.intersect(pose.centre(), ray);
            };
            const SmartPtr<Tam::PtSetObject> scan = render_test::scanObject(
                kRows, kCols,
                [&](int r, int c) {
                    const sim::Hit hit = hitOf(r, c);
                    // The hit is in world coordinates and goes back into the camera's, since the
                    // frame carries the pose itself. A ray that meets nothing gives the origin.
                    return hit.valid() ? pose.toCamera(hit.point) : cv::Vec3d(0, 0, 0);
                },
                [&](int r, int c) {
                    const sim::Hit hit = hitOf(r, c);
                    if (!hit.valid()) return cv::Vec3b(0, 0, 255);
                    const cv::Vec3f bgr = scene.colour(hit);
                    // Reverses the channel order and scales to bytes; saturate_cast rounds and
                    // clamps, so 0.5 becomes 128 and 1.2 becomes 255 instead of wrapping round.
                    return cv::Vec3b(cv::saturate_cast<std::uint8_t>(255 * bgr[2]),
                                     cv::saturate_cast<std::uint8_t>(255 * bgr[1]),
                                     cv::saturate_cast<std::uint8_t>(255 * bgr[0]));
                });
            SmartPtr<Tam::Frame> frame(new Tam::Frame());
            frame->init();
            // Read before the frame is added, so the numbers run from 1 in an empty sequence.
            frame->index(static_cast<std::uint32_t>(sequence->frames()->size() + 1));
            frame->setTrafoOut(render_test::framePose(pose));
            frame->flags(Tam::PoseValid | Tam::MultiSparseScan);
            ASSERT_TRUE(sequence->add(frame));
            // As a scan creator leaves it: the scan's id is the frame's, on layer 0.
            Tam::FrameBasedScanCreator::attachScan(SmartPtr<Tam::Object>(sequence->frames()), frame,
                                                   scan->getPointSet(), String());
        }
        sequence->flags(sequence->flags() | Tam::Sequence::Started3D);
    }

    // An old preview in the video: a 4 x 4 bitmap of one colour.
    SmartPtr<Tam::BitmapPS> giveOldPreview()
    {
        SmartPtr<Tam::BitmapPS> old(new Tam::BitmapPS(4, 4, 24));
        old->fill(0x123456);
        video->exchangeBitmap(old);
        // Cleared after the exchange, so that a mark seen later comes from the update under test
        // and not from this setup.
        video->setModified(false);
        return old;
    }

    // A 3-D view of the sequence, opened in the host's viewer list.
    SmartPtr<Tam::BaseViewer> openView(int type = Tam::ViewerType::View3d)
    {
        SmartPtr<Tam::BaseViewer> view(new Tam::BaseViewer(type, SmartPtr<Tam::Object>(sequence.get()),
                                                            SmartPtr<Tam::ViewWindow>(new Tam::ViewWindow(64, 48))));
        Tam::BaseViewer::addViewer(view);
        return view;
    }
    // Compares addresses only. The caller's pointer keeps a closed view alive, so its address
    // can't be reused by another view in the meantime.
    static bool listed(const SmartPtr<Tam::BaseViewer>& view)
    {
        for (int i = 0; i < Tam::BaseViewer::getNumViewers(); ++i)
            if (Tam::BaseViewer::getViewer(i) == view.get()) return true;
        return false;
    }

    SmartPtr<Tam::Video> video;
    std::filesystem::path previewFile;
};

TEST_F(UpdatePreviewImageTest, ClosesTheOther3dViewsOnlyOnTheUserInterfaceThreadWithTheModelFree)
{
    // The first three switches set the situation; the last three are the expected result. Where
    // the call refuses to run, no view may be closed.
    struct Case {
        const char* name;
        bool keepActive;
        bool offUi;
        bool lockHeld;
        bool ran, activeStays, otherStays;
    };
    const Case cases[] = {
        {"keep the active view", true, false, false, true, true, false},
        {"close all", false, false, false, true, false, false},
        {"off the user-interface thread", true, true, false, false, true, true},
        {"the model lock held already", true, false, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SmartPtr<Tam::BaseViewer> active = openView(), other = openView();
        const SmartPtr<Tam::BaseViewer> picture = openView(Tam::ViewerType::Picture);
        // Set after all views are open, so that it is certain which one counts as active.
        Tam::BaseViewer::makeActiveViewer(active.get());
        bool ran = false;
        if (c.offUi) {
            // Joined before the result is read, so the write in the thread and the checks below
            // can't overlap.
            std::thread([&] { ran = KyrCmdTools::closeOtherViewers(c.keepActive); }).join();
        } else {
            // The optional outlives the inner if, so a lock taken there is still held during the
            // call and released at the end of the branch.
            std::optional<Tam::AllocMain> lock;
            if (c.lockHeld) lock.emplace(Tam::Models::instance().context(-1));
            ran = KyrCmdTools::closeOtherViewers(c.keepActive);
        }
        EXPECT_EQ(ran, c.ran);
        EXPECT_EQ(listed(active), c.activeStays);
        EXPECT_EQ(listed(other), c.otherStays);
        EXPECT_TRUE(listed(picture));  // not a 3-D view
        Tam::BaseViewer::removeAllViewers();
    }
}

TEST_F(UpdatePreviewImageTest, EndsAtOnceWhereItMustNotRun)
{
    // With a run that could be drawn, an unchanged preview shows that a guard stopped the update,
    // not that the picture came out blank.
    addSimulatedRun();
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"off the user-interface thread",
         [&] { std::thread([&] { Tam::UpdatePreviewImage(sequence).call(); }).join(); }},
        {"the model lock held already",
         [&] {
             const Tam::AllocMain lock(Tam::Models::instance().context(-1));
             Tam::UpdatePreviewImage(sequence).call();
         }},
        {"a stop requested",
         [&] {
             // The status stays set beyond the call, so it has to go back to Continue; otherwise
             // the cases after this one would end because of the stop and prove nothing.
             setProgressStatus(ProgressStatus::UserStop);
             Tam::UpdatePreviewImage(sequence).call();
             setProgressStatus(ProgressStatus::Continue);
         }},
        {"no sequence", [&] { Tam::UpdatePreviewImage(nullptr).call(); }},
        {"a sequence without its video", [&] { Tam::UpdatePreviewImage(newSequence(L"Scan-02")).call(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with its own old preview and an open view, so nothing left by the case
        // before can hide a change.
        const SmartPtr<Tam::BitmapPS> old = giveOldPreview();
        const SmartPtr<Tam::BaseViewer> other = openView();
        c.run();
        EXPECT_EQ(video->getBitmap(false), old);
        EXPECT_FALSE(video->isModified());
        EXPECT_FALSE(std::filesystem::exists(previewFile));
        EXPECT_TRUE(listed(other));
        // The guards end the update silently; the message is kept for a picture that was made and
        // turned out useless.
        EXPECT_EQ(ui_test::loggedLines(kInvalidPreview), 0);
        Tam::BaseViewer::removeAllViewers();
    }
}

TEST_F(UpdatePreviewImageTest, APictureOfOneColourKeepsTheOldPreview)
{
    // 3-D structure not started: the screenshot is plain white.
    addSimulatedRun();
    // Takes back the flag that addSimulatedRun set, while frames and scans stay in place.
    sequence->flags(sequence->flags() & ~Tam::Sequence::Started3D);
    const SmartPtr<Tam::BitmapPS> old = giveOldPreview();
    Tam::UpdatePreviewImage(sequence).call();
    EXPECT_EQ(video->getBitmap(false), old);
    EXPECT_FALSE(video->isModified());
    EXPECT_FALSE(std::filesystem::exists(previewFile));
    const std::wstring line = std::wstring(kInvalidPreview) + sequence->getDisplayName().c_str() +
                              L"\", reuse of old preview.";
    int exact = 0;
    // Compares the whole text and the level, so a line with another name or ending doesn't count.
    for (const auto& l : Tam::Models::logLines()) exact += l.text.view() == line && l.level == 3;
    EXPECT_EQ(exact, 1);

    Tam::BitmapPS oneColour(8, 3, 24), twoColours(8, 3, 32);
    oneColour.fill(0xFFFFFF);
    twoColours.fill(0xFFFFFF);
    // Only the very last pixel differs, and only by one in its lowest byte, so the check has to
    // reach the end of the last row and compare exactly.
    twoColours.setPixel(7, 2, 0xFFFFFE);
    EXPECT_TRUE(Tam::UpdatePreviewImage::isUniform(oneColour));
    EXPECT_FALSE(Tam::UpdatePreviewImage::isUniform(twoColours));
    // A bitmap without pixels counts as uniform.
    EXPECT_TRUE(Tam::UpdatePreviewImage::isUniform(Tam::BitmapPS(0, 0)));
}

TEST_F(UpdatePreviewImageTest, ASimulatedRunGetsItsPreviewAndThePreviewFile)
{
    addSimulatedRun();
    // The old preview has one colour, so the checks for size and for more than one colour below
    // can't be met by it.
    giveOldPreview();
    const SmartPtr<Tam::BaseViewer> active = openView(), other = openView();
    Tam::BaseViewer::makeActiveViewer(active.get());

    Tam::UpdatePreviewImage(sequence).call();
    EXPECT_TRUE(listed(active));
    EXPECT_FALSE(listed(other));
    const SmartPtr<Tam::BitmapPS> shown = video->getBitmap(false);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->width(), 1280);
    EXPECT_EQ(shown->height(), 720);
    EXPECT_FALSE(Tam::UpdatePreviewImage::isUniform(*shown));
    EXPECT_TRUE(video->isModified());
    ASSERT_TRUE(video->getData());  // what the project keeps
    EXPECT_EQ(video->getData()->width(), 1280);
    EXPECT_EQ(ui_test::loggedLines(kInvalidPreview), 0);

    // The file shows the same picture, up to the JPEG's losses.
    const cv::Mat stored = cv::imread(previewFile.string(), cv::IMREAD_COLOR);
    // An unreadable file gives an empty matrix, which fails here; the comparison below needs equal
    // sizes.
    ASSERT_EQ(stored.size(), cv::Size(1280, 720));
    // Wraps the bitmap's own memory without copying, so the bitmap must stay alive while this is
    // used. Its row length in bytes is passed on because rows may be padded.
    const cv::Mat bitmap(720, 1280, CV_8UC3, shown->line(0), static_cast<std::size_t>(shown->bytesPerLine()));
    cv::Mat difference;
    cv::absdiff(stored, bitmap, difference);
    // Seen as one channel, the first value of the mean covers blue, green and red together.
    const double meanDifference = cv::mean(difference.reshape(1))[0];
    EXPECT_LT(meanDifference, 8.0);
    double lowest = 0, highest = 0;
    // minMaxLoc takes a single channel only. A spread above 100 shows real contrast, which a
    // picture with faint JPEG noise wouldn't have.
    cv::minMaxLoc(stored.reshape(1), &lowest, &highest);
    EXPECT_GT(highest - lowest, 100.0);
    cv::Mat white;
    cv::inRange(bitmap, cv::Scalar::all(255), cv::Scalar::all(255), white);
    // Pure white counts as background: with 691200 of the 921600 pixels white, 0.250 of the
    // picture is drawn.
    std::printf("preview of the simulated run: %.3f of the picture drawn; file %ju bytes, mean JPEG error %.2f\n",
                1.0 - cv::countNonZero(white) / static_cast<double>(bitmap.total()),
                static_cast<std::uintmax_t>(std::filesystem::file_size(previewFile)), meanDifference);
}

TEST_F(UpdatePreviewImageTest, AnExistingPreviewFileIsLeftAsItIs)
{
    addSimulatedRun();
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before it is read back.
    std::ofstream(previewFile, std::ios::binary) << "the user's own preview";
    const std::string before = fileBytes(previewFile);
    Tam::UpdatePreviewImage(sequence).call();
    EXPECT_EQ(fileBytes(previewFile), before);
    ASSERT_TRUE(video->getBitmap(false));  // the picture is renewed all the same
    EXPECT_FALSE(Tam::UpdatePreviewImage::isUniform(*video->getBitmap(false)));
}

TEST_F(UpdatePreviewImageTest, TheSavingStepHandsTheUpdateToTheUserInterfaceWhenAsked)
{
    addSimulatedRun();
    sequence->processState(Tam::Sequence::Replayed);  // no merged scan
    // Off comes first on purpose: the passes share one project folder, and a preview file made by
    // the other pass would spoil the check that none exists.
    for (const bool autoScreenshot : {false, true}) {
        SCOPED_TRACE(autoScreenshot ? "AutoScreenshot on" : "AutoScreenshot off");
        setOption(L"AutoScreenshot", autoScreenshot);
        for (const auto& frame : sequence->frames()->fields([](Tam::Frame*) { return true; }))
            frame->getPointSet()->setModified(true);
        // Emptied so that the count of posted updates belongs to this pass alone.
        Tam::Models::clearLog();
        Tam::SaveSequence save(sequence);
        // On a worker, as the step runs; this thread serves the user-interface queue.
        ui_test::runOnWorkerServingUi([&] { save.call(); });
        Tam::DelayedAppInterfaceOperations::instance().processPending();  // posted just before the worker ended
        EXPECT_TRUE(save.outcome().ran);
        EXPECT_EQ(save.outcome().previewRenewed, autoScreenshot);
        int posted = 0;
        // Matches both the function and the start of the text, so postings from elsewhere don't
        // count.
        for (const auto& l : Tam::Models::logLines())
            posted += l.function == "SaveSequence::call" && l.text.view().starts_with(L"Adding Functor ");
        EXPECT_EQ(posted, autoScreenshot ? 1 : 0);
        // The saved frames' points come back from their files for the screenshot.
        EXPECT_EQ(std::filesystem::exists(previewFile), autoScreenshot);
    }
}

} // namespace
