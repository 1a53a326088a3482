// The plug-in's tree objects travel through a project file and come back
// with their classes and attribute values.
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Video.h"
#include "src/DataStructures/Videogrammetry.h"
#include "tests/src/DataStructures/TreeFixture.h"

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

class ProjectObjectsTest : public kyrtest::TreeFixture {};

TEST_F(ProjectObjectsTest, RoundTripThroughAProjectFile)
{
    SmartPtr<Object> project(new Container);
    project->init();
    SmartPtr<Object> holder(new Container);
    holder->init();
    holder->setName(String(L"Seq1"));
    project->addChild(holder);

    SmartPtr<RecordingFile> recording = Videogrammetry::getFolder<RecordingFile>(holder, String(L"Recording"), true);
    recording->extension(String(L"qvr"));
    recording->setFilePath(String(L"/capture/take.qvr"));
    SmartPtr<Video> video = Videogrammetry::getFolder<Video>(holder, String(L"TrackingDetails"), true);
    video->objectHideType(2);
    SmartPtr<Markers> markers = Videogrammetry::getFolder<Markers>(holder, String(L"Marker"), true);
    SmartPtr<Marker> marker = Videogrammetry::getFolder<Marker>(markers, markerDisplayName(markerUuid(1003)), true);
    marker->target(markerUuid(1003));
    marker->accuracy(0.125);
    marker->error3D(Vek_1_1::Vec3d<double>(1e-4, -2.5, 3));
    marker->error2D(Vek_1_1::SVec2d<double>(0.25, 0.75));
    marker->measurements(42);
    marker->position(Vek_1_1::Vec3d<double>(10, 20, 30));

    for (auto format : {ModelFormat::Plain, ModelFormat::Tagged}) {
        const auto path = scratchDir() / ("project" + std::to_string(format) + ".kyrp");
        std::string message;
        ASSERT_EQ(writeModelFile(*project, path, format, &message), 0) << message;
        SmartPtr<Object> back(new Container);
        back->init();
        ASSERT_EQ(readModelFile(*back, path, format, &message), 0) << message;

        SmartPtr<Object> seq(back->findChild(String(L"Seq1")));
        ASSERT_TRUE(seq);
        SmartPtr<RecordingFile> r = Videogrammetry::getFolder<RecordingFile>(seq, String(L"Recording"), false);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->extension(), String(L"qvr"));
        EXPECT_EQ(r->objectHideType(), 1);
        EXPECT_EQ(r->getFileInfo().metaPath, String(L"/capture/take.xml"));
        SmartPtr<Video> v = Videogrammetry::getFolder<Video>(seq, String(L"TrackingDetails"), false);
        ASSERT_TRUE(v);
        EXPECT_EQ(v->objectHideType(), 2);
        SmartPtr<Markers> ms = Videogrammetry::getFolder<Markers>(seq, String(L"Marker"), false);
        ASSERT_TRUE(ms);
        SmartPtr<Marker> m = Videogrammetry::getFolder<Marker>(ms, String(L"Marker_001003"), false);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->target(), markerUuid(1003));
        EXPECT_EQ(m->accuracy(), 0.125);
        EXPECT_EQ(m->error3D(), Vek_1_1::Vec3d<double>(1e-4, -2.5, 3));
        EXPECT_EQ(m->error2D(), Vek_1_1::SVec2d<double>(0.25, 0.75));
        EXPECT_EQ(m->measurements(), 42u);
        EXPECT_EQ(m->position(), Vek_1_1::Vec3d<double>(10, 20, 30));
    }
}

TEST_F(ProjectObjectsTest, FieldHooksCreateOnlyTheirOwnClass)
{
    struct HookCase {
        const wchar_t* name;
        bool marker, markers, recording, video;
    };
    for (const HookCase& c : {HookCase{L"Marker", true, false, false, false},
                              HookCase{L"Markers", false, true, false, false},
                              HookCase{L"RecordingFile", false, false, true, false},
                              HookCase{L"Video", false, false, false, true}, HookCase{L"Picture", false, false, false, false},
                              HookCase{L"", false, false, false, false}}) {
        const String name(c.name);
        EXPECT_EQ(bool(Marker::createField(name)), c.marker) << name;
        EXPECT_EQ(bool(Markers::createField(name)), c.markers) << name;
        EXPECT_EQ(bool(RecordingFile::createField(name)), c.recording) << name;
        EXPECT_EQ(bool(Video::createField(name)), c.video) << name;
    }
    // Created objects are initialised as new ones.
    EXPECT_EQ(Markers::createField(String(L"Markers"))->getName(), String(L"Markers"));
    EXPECT_EQ(RecordingFile::createField(String(L"RecordingFile"))->extension(), String(L"oni"));
    EXPECT_EQ(Video::createField(String(L"Video"))->objectHideType(), 3);
}

} // namespace
