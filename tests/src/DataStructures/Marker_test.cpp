#include "src/DataStructures/Marker.h"

#include "src/DataStructures/Videogrammetry.h"
#include "src/Views/PropertyContainer.h"
#include "tests/src/DataStructures/TreeFixture.h"

#include <stdexcept>
#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::SVec2d;
using Vek_1_1::Vec3d;

namespace {

class MarkerTest : public kyrtest::TreeFixture {};

TEST(MarkerIds, NumberTextRoundTrip)
{
    struct Case {
        int number;
        const wchar_t* text;
        const wchar_t* name;
    };
    const Case cases[] = {
        {1, L"00000001-0000-0000-0000-000000000000", L"Marker_000001"},
        {17, L"00000017-0000-0000-0000-000000000000", L"Marker_000017"},
        {1001, L"00001001-0000-0000-0000-000000000000", L"Marker_001001"},
        {1008, L"00001008-0000-0000-0000-000000000000", L"Marker_001008"},
        {99999999, L"99999999-0000-0000-0000-000000000000", L"Marker_999999"},
        // Marker 0 must not be the nil Uuid that means "no target".
        {0, L"00000000-0000-0000-0000-000000000001", L"Marker_000000"},
    };
    for (const Case& c : cases) {
        const Uuid uuid = markerUuid(c.number);
        EXPECT_EQ(uuid.str(), String(c.text)) << c.number;
        EXPECT_FALSE(uuid.empty()) << c.number;
        EXPECT_EQ(Uuid::parse(String(c.text)), uuid) << c.number;
        EXPECT_EQ(markerNumber(uuid), c.number);
        EXPECT_EQ(markerDisplayName(uuid), String(c.name)) << c.number;
    }
    EXPECT_EQ(markerDisplayName(markerUuid(1001)), String(L"Marker_001001"));

    for (int outOfRange : {-1, -1001, 100000000, 2147483647}) EXPECT_THROW(markerUuid(outOfRange), std::out_of_range);
    EXPECT_EQ(markerNumber(Uuid()), std::nullopt);
    EXPECT_EQ(markerNumber(Uuid::parse(String(L"00001001-0000-0000-0000-000000000002"))), std::nullopt);
    EXPECT_EQ(markerNumber(Uuid::parse(String(L"0000a001-0000-0000-0000-000000000000"))), std::nullopt);
}

TEST_F(MarkerTest, FreshAndDuplicatedMarkers)
{
    SmartPtr<Marker> marker(new Marker);
    marker->init();
    EXPECT_EQ(marker->getName(), String(L"Marker"));
    EXPECT_EQ(marker->target(), Uuid());
    EXPECT_EQ(marker->accuracy(), 0.0);
    EXPECT_EQ(marker->error3D(), Vec3d<double>());
    EXPECT_EQ(marker->error2D(), SVec2d<double>());
    EXPECT_EQ(marker->measurements(), 0u);

    marker->target(markerUuid(17));
    marker->accuracy(0.025);
    marker->error3D(Vec3d<double>(0.1, 0.2, 0.3));
    marker->error2D(SVec2d<double>(0.4, 0.5));
    marker->measurements(12);
    marker->position(Vec3d<double>(1, 2, 3));
    EXPECT_EQ(marker->measurements(), 12u);
    EXPECT_EQ(marker->Point3d::position(), Vec3d<double>(1, 2, 3));

    SmartPtr<Marker> copy = marker->duplicate(CreateType::Copy).cast<Marker>();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->target(), markerUuid(17));
    EXPECT_EQ(copy->accuracy(), 0.025);
    EXPECT_EQ(copy->error3D(), Vec3d<double>(0.1, 0.2, 0.3));
    EXPECT_EQ(copy->error2D(), SVec2d<double>(0.4, 0.5));
    EXPECT_EQ(copy->measurements(), 12u);
    EXPECT_EQ(copy->position(), Vec3d<double>(1, 2, 3));
    SmartPtr<Marker> blank = marker->duplicate(CreateType::NoSource).cast<Marker>();
    EXPECT_EQ(blank->measurements(), 0u);

    // Without attributes (never initialised) the getters answer zero values and setters do nothing.
    SmartPtr<Marker> bare(new Marker);
    bare->measurements(5);
    bare->accuracy(1.5);
    EXPECT_EQ(bare->measurements(), 0u);
    EXPECT_EQ(bare->accuracy(), 0.0);
    EXPECT_EQ(bare->target(), Uuid());
    EXPECT_EQ(bare->position(), Vec3d<double>());

    struct TokenCase {
        const wchar_t* name;
        std::uint32_t token;
    };
    for (const TokenCase& c : {TokenCase{L"target", 7}, TokenCase{L"accuracy", 8}, TokenCase{L"error3D", 9},
                               TokenCase{L"error2D", 10}, TokenCase{L"measurements", 11}, TokenCase{L"position", 5}}) {
        EXPECT_EQ(marker->getAttrToken(String(c.name)), c.token) << String(c.name);
        EXPECT_EQ(marker->getAttrName(c.token), String(c.name));
    }
    EXPECT_EQ(marker->getLastAttrToken(), 11u);
}

TEST_F(MarkerTest, MarkersFolderOfASequence)
{
    SmartPtr<Object> sequence = kyrtest::makeSequence(L"Seq1");
    folder->addChild(sequence);
    SmartPtr<Markers> markers = Videogrammetry::getFolder<Markers>(sequence, String(L"Marker"), true);
    ASSERT_TRUE(markers);
    SmartPtr<Marker> marker =
        Videogrammetry::getFolder<Marker>(markers, markerDisplayName(markerUuid(1001)), true);
    ASSERT_TRUE(marker);
    EXPECT_EQ(marker->getName(), String(L"Marker_001001"));
    EXPECT_EQ(Videogrammetry::getFolder<Marker>(markers, String(L"Marker_001001"), false), marker);

    SmartPtr<Markers> fresh(new Markers);
    fresh->init();
    EXPECT_EQ(fresh->getName(), String(L"Markers"));
    EXPECT_EQ(fresh->getLastAttrToken(), 8u);
    for (const wchar_t* name : {L"Marker", L"Markers", L"RecordingFile", L"Video"})
        EXPECT_TRUE(AttrContainer::createByClassName(String(name))) << String(name) << " is registered";
}

TEST_F(MarkerTest, PropertiesOpenOnTheUserInterfaceThreadOnly)
{
    SmartPtr<Marker> marker(new Marker);
    marker->init();
    SmartPtr<Markers> markers(new Markers);
    markers->init();
    const String properties(AttrStrings::key(13));

    marker->executeAction(properties);
    auto shown = DlgBase::shownDialogs();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].className, PropertyContainer::Class()->name());
    EXPECT_EQ(shown[0].object.get(), marker.get());
    EXPECT_EQ(shown[0].command, 5);
    EXPECT_TRUE(shown[0].withParent);

    DlgBase::clearShownDialogs();
    std::thread([&] {
        marker->executeAction(properties);
        markers->executeAction(properties);
    }).join();
    EXPECT_TRUE(DlgBase::shownDialogs().empty());
    EXPECT_EQ(pendingUi(), 2u);
    EXPECT_EQ(logLinesStartingWith(L"Adding Functor").size(), 2u);
    pumpUi();
    shown = DlgBase::shownDialogs();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].object.get(), marker.get());
    EXPECT_EQ(shown[1].object.get(), markers.get());

    // Other actions pass to the base classes.
    DlgBase::clearShownDialogs();
    marker->executeAction(String(AttrStrings::key(15)));
    EXPECT_TRUE(DlgBase::shownDialogs().empty());
}

} // namespace
