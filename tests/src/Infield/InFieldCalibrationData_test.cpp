// The in-field capture records: six-value packing, conversion to and from
// their containers (keys, order, defaults, damaged containers), copies that
// own their data, and the pose-quality list.
#include "src/Infield/InFieldCalibrationData.h"

#include "src/Base/AttrAccess.h"

#include "TamLib/Attr.h"
#include "TamLib/Models.h"

#include <opencv2/calib3d.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::SVec2d;
using Vek_1_1::Vec3d;
using Frame = InFieldCalibrationDataFrame;
using DotValues = Frame::DotValues;

// A frame with every field set to something other than its default.
Frame sampleFrame(int key)
{
    // The key is worked into four fields so that frames can be told apart: key 2 gives an rvec z
    // of 2.3, a tvec z of 2.5, mappedKey 2 and frameIndex 102.
    Frame f;
    f.rvec = (cv::Mat_<double>(3, 1) << 0.1, -0.2, 0.3 + key);
    f.tvec = (cv::Mat_<double>(3, 1) << 0.01, 0.02, 0.5 + key);
    f.detectedMarkerCoords = {{10.5f, 20.25f}, {30.125f, 40.0f}};
    f.detectedMarkerCoordIDs = {4, 9};
    f.dots0 = {{1.5f, 2.5f}, {3.25f, 4.75f}, {0.1f, 0.2f}};
    f.dots1 = {{5.5f, 6.5f}, {7.25f, 8.75f}, {0.3f, 0.4f}};
    f.dotsProj = {{-1.0f, 1.0f}, {2.0f, -2.0f}, {0.5f, 0.6f}};
    // Three entries, matching the three dots in each dot list. Values such as 0.1f have no exact
    // binary form, so they would show any loss on the way through a container.
    f.dotsInfos0 = {DotValues(1, 2, 3, 4, 5, 6), DotValues(0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f),
                    DotValues(-1, -2, -3, -4, -5, -6)};
    f.dotsInfos1 = {DotValues(6, 5, 4, 3, 2, 1), DotValues(7, 8, 9, 10, 11, 12), DotValues(1e-7f, 0, 0, 0, 250, 0)};
    f.image = cv::Mat(4, 6, CV_8UC3, cv::Scalar(1, 2, 3));
    f.mappedKey = key;
    f.frameIndex = 100 + key;
    f.wavelengthCompInfo.scale = 1.002;
    // Set away from zero so that reading back can show that this member is not stored: the scale
    // returns as 1.002, this one as 0.
    f.wavelengthCompInfo.translation[0] = 3.0;
    f.translation = {0.0004, -0.0003};
    f.rotation = 0.002;
    f.poseRMS = 0.31;
    f.poseQuality = 0.0002;
    f.temperature = 33.5;
    return f;
}

void expectSameMat(const cv::Mat& a, const cv::Mat& b)
{
    // Size and type are checked first because cv::norm throws when they differ. A maximum norm of
    // 0 then means that no element deviates at all. A failed ASSERT leaves only this helper; the
    // calling test goes on.
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.type(), b.type());
    EXPECT_EQ(cv::norm(a, b, cv::NORM_INF), 0.0);
}

} // namespace

TEST(InFieldCalibrationData, MergeAndSplitOfSixValues)
{
    // The values strain a conversion: a tiny one, the largest float, and a negative zero. Each
    // entry is cut after its third value, so the second one gives (max, 0, 7) and (8, 9, 10).
    const std::vector<DotValues> values{DotValues(1.5f, -2.25f, 3.1f, 1e-30f, 65504.5f, -0.0f),
                                        DotValues(std::numeric_limits<float>::max(), 0, 7, 8, 9, 10)};
    const auto [first, second] = Frame::split6DArray(values);
    ASSERT_EQ(first.size(), 2u);
    // The expected value is 3.1f widened to double, which is not the double 3.1; comparing with
    // the plain literal would fail.
    EXPECT_EQ(first[0], Vec3d<double>(1.5, -2.25, static_cast<double>(3.1f)));
    EXPECT_EQ(second[1], Vec3d<double>(8, 9, 10));
    // Merging the halves gives the values back bit for bit.
    const auto merged = Frame::mergeTo6DArray(first, second);
    ASSERT_EQ(merged.size(), values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(merged[i][k], values[i][k]) << i << " " << k;
            // Negative zero compares equal to zero, so the comparison above cannot see a lost
            // sign; this one can.
            EXPECT_EQ(std::signbit(merged[i][k]), std::signbit(values[i][k]));
        }
    // Doubles come back rounded to single precision.
    const auto rounded = Frame::mergeTo6DArray({{0.1, 0.2, 0.3}}, {{0.4, 0.5, 0.6}});
    ASSERT_EQ(rounded.size(), 1u);
    EXPECT_EQ(rounded[0][0], 0.1f);
    EXPECT_EQ(rounded[0][5], 0.6f);
    EXPECT_TRUE(Frame::mergeTo6DArray({}, {}).empty());
    EXPECT_TRUE(Frame::split6DArray({}).first.empty());
    // Halves of unequal length give as many entries as the shorter one.
    EXPECT_EQ(Frame::mergeTo6DArray({{1, 2, 3}, {4, 5, 6}}, {{7, 8, 9}}).size(), 1u);
    EXPECT_EQ(Frame::mergeTo6DArray({{1, 2, 3}}, {{7, 8, 9}, {1, 1, 1}}).size(), 1u);
}

TEST(InFieldCalibrationData, FrameContainerHoldsTheRecordUnderItsKeys)
{
    // Key 2 makes the expected numbers below: 0.3 + 2 = 2.3 and 0.5 + 2 = 2.5 in the pose, 100 + 2
    // = 102 for the frame index.
    const Frame f = sampleFrame(2);
    const auto c = f.getAttrContainer(true);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->getName(), String(L"InfieldCalibrationDataFrameCont"));
    EXPECT_EQ(c->dots0().size(), 3u);
    EXPECT_EQ(c->dots1()[1], SVec2d<double>(7.25, 8.75));
    EXPECT_EQ(c->dotsInfos0_1()[0], Vec3d<double>(1, 2, 3));
    EXPECT_EQ(c->dotsInfos0_2()[0], Vec3d<double>(4, 5, 6));
    // The halves of the second list are kept under dotsInfos1_0 and dotsInfos1_2, while the first
    // list uses the endings _1 and _2. Going by the pattern of the first list would miss this
    // half.
    EXPECT_EQ(c->dotsInfos1_0()[1], Vec3d<double>(7, 8, 9));
    EXPECT_EQ(c->dotsInfos1_2()[2], Vec3d<double>(0, 250, 0));
    EXPECT_EQ(c->rvec(), Vec3d<double>(0.1, -0.2, 2.3));
    EXPECT_EQ(c->tvec(), Vec3d<double>(0.01, 0.02, 2.5));
    EXPECT_EQ(c->mappedKey(), 2);
    EXPECT_EQ(c->frameIndex(), 102);
    EXPECT_EQ(c->wavelengthScale(), 1.002);
    EXPECT_EQ(c->translation(), SVec2d<double>(0.0004, -0.0003));
    EXPECT_EQ(c->detectedMarkerCoordIDs(), (std::vector<std::int32_t>{4, 9}));
    EXPECT_EQ(c->poseQuality(), 0.0002);
    EXPECT_EQ(c->temperature(), 33.5);

    // Read back: everything but the image and the unstored compensation members.
    const Frame back = Frame::fromAttrContainer(c);
    // Exact equality is right here: the container holds doubles, and a float widened to double and
    // narrowed again is unchanged.
    EXPECT_EQ(back.dots0, f.dots0);
    EXPECT_EQ(back.dots1, f.dots1);
    EXPECT_EQ(back.dotsProj, f.dotsProj);
    EXPECT_EQ(back.dotsInfos0, f.dotsInfos0);
    EXPECT_EQ(back.dotsInfos1, f.dotsInfos1);
    EXPECT_EQ(back.detectedMarkerCoords, f.detectedMarkerCoords);
    EXPECT_EQ(back.detectedMarkerCoordIDs, f.detectedMarkerCoordIDs);
    expectSameMat(back.rvec, f.rvec);
    expectSameMat(back.tvec, f.tvec);
    EXPECT_TRUE(back.image.empty());
    EXPECT_EQ(back.wavelengthCompInfo.scale, 1.002);
    EXPECT_EQ(back.wavelengthCompInfo.translation[0], 0.0);
    EXPECT_EQ(back.mappedKey, 2);
    EXPECT_EQ(back.frameIndex, 102);
    EXPECT_EQ(back.translation, f.translation);
    EXPECT_EQ(back.rotation, f.rotation);
    EXPECT_EQ(back.poseRMS, f.poseRMS);
    EXPECT_EQ(back.poseQuality, f.poseQuality);
    EXPECT_EQ(back.temperature, f.temperature);
}

TEST(InFieldCalibrationData, FrameWithoutDotsAndOddPoses)
{
    Frame f = sampleFrame(1);
    // The argument false leaves out the five dot lists; markers, pose and temperature are still
    // written.
    const Frame back = Frame::fromAttrContainer(f.getAttrContainer(false));
    EXPECT_TRUE(back.dots0.empty());
    EXPECT_TRUE(back.dots1.empty());
    EXPECT_TRUE(back.dotsProj.empty());
    EXPECT_TRUE(back.dotsInfos0.empty());
    EXPECT_TRUE(back.dotsInfos1.empty());
    EXPECT_EQ(back.detectedMarkerCoords, f.detectedMarkerCoords);
    expectSameMat(back.tvec, f.tvec);
    EXPECT_EQ(back.temperature, f.temperature);

    // A 3x3 rotation is stored as its rotation vector; a 1x3 float vector and
    // an empty pose are taken too.
    cv::Mat r;
    // Half a radian about z. The way to a matrix and back runs through trigonometric functions,
    // hence the tolerance of 1e-12 below instead of equality.
    cv::Rodrigues(cv::Vec3d(0.0, 0.0, 0.5), r);
    f.rvec = r;
    f.tvec = (cv::Mat_<float>(1, 3) << 1.0f, 2.0f, 3.0f);
    auto c = f.getAttrContainer(false);
    EXPECT_NEAR(c->rvec().z, 0.5, 1e-12);
    EXPECT_NEAR(c->rvec().x, 0.0, 1e-12);
    EXPECT_EQ(c->tvec(), Vec3d<double>(1, 2, 3));
    f.rvec = cv::Mat();
    // A 2x2 matrix is neither a three-element vector nor a 3x3 rotation. Like the empty rvec, it
    // is stored as a zero vector and raises no error.
    f.tvec = cv::Mat::zeros(2, 2, CV_64F);
    c = f.getAttrContainer(false);
    EXPECT_EQ(c->rvec(), Vec3d<double>(0, 0, 0));
    EXPECT_EQ(c->tvec(), Vec3d<double>(0, 0, 0));

    // A container without a pose reads as 3x1 zero matrices; a null one as the
    // default frame.
    SmartPtr<InfieldCalibrationDataFrameCont> bare(new InfieldCalibrationDataFrameCont());
    // The two fallbacks differ. An existing container without values gives its own zeros, so
    // mappedKey is 0 and the temperature 0.0; a null container gives the frame's defaults, -1 and
    // 25.0. Code that takes -1 for "no frame" gets it only from the second.
    const Frame empty = Frame::fromAttrContainer(bare);
    ASSERT_EQ(empty.rvec.rows, 3);
    ASSERT_EQ(empty.rvec.cols, 1);
    EXPECT_EQ(empty.rvec.type(), CV_64F);
    EXPECT_EQ(cv::norm(empty.rvec), 0.0);
    EXPECT_EQ(empty.mappedKey, 0);
    EXPECT_EQ(empty.temperature, 0.0);
    const Frame none = Frame::fromAttrContainer(nullptr);
    EXPECT_EQ(none.mappedKey, -1);
    EXPECT_EQ(none.temperature, 25.0);
    EXPECT_EQ(none.poseQuality, -1.0);
    EXPECT_EQ(none.wavelengthCompInfo.scale, 1.0);
}

TEST(InFieldCalibrationData, CaptureWritesFramesInKeyOrderAndReadsThemByKey)
{
    InFieldCalibrationDataAll capture;
    capture.brightOnly = true;
    capture.boardMarkers = {{12, {0.1, 0.2, 0.0}}, {3, {0.3, 0.4, 0.0}}};
    // Inserted as 3 then 1, and the markers as 12 then 3, so the ascending order expected below
    // cannot come from the order of insertion.
    capture.frames.emplace(3, sampleFrame(3));
    capture.frames.emplace(1, sampleFrame(1));
    const auto c = capture.getAttrContainer(true);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->brightOnly());
    EXPECT_EQ(c->boardMarkerIDs(), (std::vector<std::int32_t>{3, 12}));
    // Ids and positions are parallel lists: entry 0 must be the position of marker 3, the first
    // id, or the markers would change places on reading.
    EXPECT_EQ(c->boardMarkers()[0], Vec3d<double>(0.3, 0.4, 0.0));
    EXPECT_TRUE(c->deviceId().isEmpty());
    ASSERT_NE(c->frames(), nullptr);
    ASSERT_NE(c->steps(), nullptr);
    EXPECT_EQ(c->steps()->size(), 0u);
    const auto fields = c->frames()->fields();
    ASSERT_EQ(fields.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        // The fields carry no name, so a frame's key travels solely as mappedKey inside its own
        // container.
        EXPECT_TRUE(fields[i].name.isEmpty());
        EXPECT_EQ(fields[i].flags, 16u);
    }
    // The cast to a reference throws std::bad_cast if the field holds another class.
    EXPECT_EQ(dynamic_cast<InfieldCalibrationDataFrameCont&>(*fields[0].container).mappedKey(), 1);
    EXPECT_EQ(dynamic_cast<InfieldCalibrationDataFrameCont&>(*fields[1].container).mappedKey(), 3);

    InFieldCalibrationDataAll back;
    // Marker 3 is also in the container and marker 99 is not, which separates overwriting from
    // keeping: 3, 12 and 99 remain. Frame 42 below must disappear.
    back.boardMarkers = {{99, {9, 9, 9}}, {3, {0, 0, 0}}};
    back.frames.emplace(42, Frame());
    back.fromAttrContainer(c);
    EXPECT_TRUE(back.brightOnly);
    // Markers the container names are overwritten, others stay; frames are replaced.
    EXPECT_EQ(back.boardMarkers.size(), 3u);
    EXPECT_EQ(back.boardMarkers.at(3), Vec3d<double>(0.3, 0.4, 0.0));
    EXPECT_EQ(back.boardMarkers.at(99), Vec3d<double>(9, 9, 9));
    ASSERT_EQ(back.frames.size(), 2u);
    EXPECT_EQ(back.frames.at(3).frameIndex, 103);
    EXPECT_EQ(back.frames.at(1).dots0, capture.frames.at(1).dots0);
}

TEST(InFieldCalibrationData, DamagedCaptureContainersAreReadAsFarAsTheyGo)
{
    SmartPtr<InFieldCalibrationDataAllCont> c(new InFieldCalibrationDataAllCont());
    c->init();
    c->boardMarkerIDs({5, 6, 7});
    c->boardMarkers({{1, 1, 0}, {2, 2, 0}});
    // Builds a frame whose dot values are damaged too: two first halves but one second half, which
    // must merge to a single entry.
    auto frameWithKey = [](int key, int index) {
        SmartPtr<InfieldCalibrationDataFrameCont> f(new InfieldCalibrationDataFrameCont());
        f->init();
        f->mappedKey(key);
        f->frameIndex(index);
        f->dotsInfos0_1({{1, 2, 3}, {4, 5, 6}});
        f->dotsInfos0_2({{7, 8, 9}});
        return f;
    };
    // A valid container of another class. It is placed between two frames, so the frames after it
    // show that reading goes on past a foreign field.
    SmartPtr<Tam::AttrContainer> stranger(new InfieldCalibrationOptimizationStep());
    stranger->init();
    c->frames()->addField(frameWithKey(4, 1), String(), 16);
    c->frames()->addField(stranger, String(), 16);
    c->frames()->addField(frameWithKey(4, 2), String(), 16);
    c->frames()->addField(frameWithKey(0, 3), String(), 16);

    // Emptied here so that the message looked for below can only stem from this read.
    Tam::Models::clearLog();
    InFieldCalibrationDataAll back;
    back.fromAttrContainer(c);
    // Ids and positions of unequal length: the pairs there are.
    EXPECT_EQ(back.boardMarkers.size(), 2u);
    EXPECT_EQ(back.boardMarkers.count(7), 0u);
    // The later frame of a repeated key wins; the foreign field is skipped.
    ASSERT_EQ(back.frames.size(), 2u);
    // Key 4 was written with index 1 and then with index 2.
    EXPECT_EQ(back.frames.at(4).frameIndex, 2);
    EXPECT_EQ(back.frames.at(4).dotsInfos0.size(), 1u);
    EXPECT_EQ(back.frames.at(0).frameIndex, 3);
    bool skipped = false;
    for (const auto& line : Tam::Models::logLines())
        skipped |= line.level == 1000 && line.text == String(L"Could not cast to infield calibration frame data.");
    EXPECT_TRUE(skipped);

    // Without the frames array: no frames.
    SmartPtr<InFieldCalibrationDataAllCont> noFrames(new InFieldCalibrationDataAllCont());
    // Initialised for reading, the container has no frames array, whereas the plain init() above
    // made one that fields could be added to. The target still holds two frames from the previous
    // read, so an empty map also shows that old frames are dropped.
    noFrames->init(Tam::CreateType::Read);
    back.fromAttrContainer(noFrames);
    EXPECT_TRUE(back.frames.empty());
    back.frames.emplace(1, Frame());
    // A null container leaves the target untouched, unlike the container without frames, which
    // empties it.
    back.fromAttrContainer(nullptr);
    EXPECT_EQ(back.frames.size(), 1u);
}

// Copying a cv::Mat shares its pixels, so a memberwise copy of a frame would let the writes below
// reach the source. The frame has to clone rvec, tvec and image, both when constructed from
// another and when assigned.
TEST(InFieldCalibrationData, CopiesOwnTheirData)
{
    const Frame source = sampleFrame(5);
    Frame copy(source);
    copy.tvec.at<double>(2) = 99.0;
    copy.rvec.at<double>(0) = 99.0;
    copy.image.at<cv::Vec3b>(0, 0) = cv::Vec3b(9, 9, 9);
    EXPECT_EQ(source.tvec.at<double>(2), 5.5);
    EXPECT_EQ(source.rvec.at<double>(0), 0.1);
    EXPECT_EQ(source.image.at<cv::Vec3b>(0, 0), cv::Vec3b(1, 2, 3));

    Frame assigned;
    assigned = source;
    assigned.tvec.at<double>(0) = -1.0;
    EXPECT_EQ(source.tvec.at<double>(0), 0.01);
    expectSameMat(assigned.image, source.image);
    // The reference makes the next line a self-assignment. An operator that released its matrices
    // before cloning would lose the -1.0 written above.
    const Frame& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.tvec.at<double>(0), -1.0);

    InFieldCalibrationDataAll all;
    all.frames.emplace(5, source);
    // Copying the whole capture must be as deep as copying one frame, since its map holds frames
    // with matrices.
    InFieldCalibrationDataAll allCopy = all;
    allCopy.frames.at(5).tvec.at<double>(1) = 7.0;
    allCopy.frames.at(5).dots0.clear();
    EXPECT_EQ(all.frames.at(5).tvec.at<double>(1), 0.02);
    EXPECT_EQ(all.frames.at(5).dots0.size(), 3u);
}

TEST(InFieldCalibrationData, TemperatureOfTheLastFrameAddsNoFrame)
{
    InFieldCalibrationDataAll capture;
    EXPECT_EQ(capture.temperatureOfLastFrame(), 25.0);
    // A new frame's temperature is also 25.0, so a lookup that inserted a missing frame would
    // return the right number. Only the size of the map gives it away.
    EXPECT_TRUE(capture.frames.empty());
    Frame cold;
    cold.temperature = 18.0;
    capture.frames.emplace(-3, cold);
    // The sole frame has a negative key and does not count as the last one: the result is the
    // default, not its 18.0.
    EXPECT_EQ(capture.temperatureOfLastFrame(), 25.0);  // frame 0 is missing
    EXPECT_EQ(capture.frames.size(), 1u);
    capture.frames.emplace(0, cold);
    Frame warm;
    warm.temperature = 36.0;
    capture.frames.emplace(7, warm);
    // The highest key decides, not the number of frames: key 7 is found although 1 to 6 are
    // absent.
    EXPECT_EQ(capture.temperatureOfLastFrame(), 36.0);
}

TEST(InFieldCalibrationData, PoseQualitiesInKeyOrder)
{
    InFieldCalibrationDataAll capture;
    // Both frames carry mappedKey 0 but sit under map keys 9 and 2, so the order of the list can
    // only follow the map keys.
    Frame far = sampleFrame(0);
    // Chosen for a round distance: the square root of 0.09 + 0.16 is 0.5, the x expected for this
    // frame. Its quality becomes y.
    far.tvec = (cv::Mat_<double>(3, 1) << 0.0, 0.3, 0.4);
    far.poseQuality = 0.0004;
    Frame near = sampleFrame(0);
    near.tvec = (cv::Mat_<double>(3, 1) << 0.0, 0.0, 0.2);
    near.poseQuality = 0.0001;
    capture.frames.emplace(9, far);
    capture.frames.emplace(2, near);
    SmartPtr<Tam::AttrContainer> results(new Tam::AttrContainer());
    results->init();
    addPoseQualities(results.get(), capture);
    addPoseQualities(results.get(), capture);  // replaces, adds nothing
    // A null target is accepted and nothing happens.
    addPoseQualities(nullptr, capture);
    EXPECT_EQ(results->customAttributeCount(), 1u);
    const auto list = getAttrValue<std::vector<SVec2d<double>>>(*results, String(L"PoseQualities"), {});
    // Has to stop the test on a wrong size, since the entries are indexed below.
    ASSERT_EQ(list.size(), 2u);
    // The distance is computed and may be off in the last digits, while the quality is passed
    // through and compared exactly.
    EXPECT_DOUBLE_EQ(list[0].x, 0.2);
    EXPECT_EQ(list[0].y, 0.0001);
    EXPECT_DOUBLE_EQ(list[1].x, 0.5);
    EXPECT_EQ(list[1].y, 0.0004);
}
