// The five in-field containers: their stored keys (class names, attribute
// names, tokens, type codes, flags), defaults after init, field lookups, copies
// and a run container written to a model file and read back.
#include "src/Infield/InfieldContainers.h"

#include "tests/support/ScratchFolder.h"

#include "TamLib/Attr.h"
#include "TamLib/HostValues.h"
#include "VekBase/TamClass.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Points2 = std::vector<Vek_1_1::SVec2d<double>>;
using Points3 = std::vector<Vek_1_1::Vec3d<double>>;

// Constructing alone is not enough: init sets up the attributes and their defaults, and until then
// setters have no effect. The tests use this helper wherever they need a container ready for use.
template <class C>
SmartPtr<C> fresh()
{
    SmartPtr<C> c(new C());
    c->init();
    return c;
}

// One expected attribute: its token, its stored name and its type code. These are written out as
// literals so that a change to a stored key in the containers shows up as a failure here.
struct Row {
    std::uint32_t token;
    const wchar_t* name;
    std::uint32_t type;
};

// The factory returns the base pointer, which lets one loop check five unrelated classes. Rows
// must stay in token order, because the last row's token is also taken as the class's last
// attribute token.
struct ClassTable {
    const wchar_t* className;
    std::function<SmartPtr<Tam::AttrContainer>()> make;
    std::vector<Row> rows;
};

// Tokens run from 1 without gaps in each class; token 0 belongs to the base container's name. A
// new attribute needs a row at the end of its class, or the checks on the last token and on the
// token after it fail.
std::vector<ClassTable> classTables()
{
    return {
        {L"InFieldCalibrationDataAllCont",
         [] { return SmartPtr<Tam::AttrContainer>(fresh<InFieldCalibrationDataAllCont>()); },
         {{1, L"boardMarkers", 27}, {2, L"boardMarkerIDs", 33}, {3, L"brightOnly", 11}, {4, L"deviceId", 10},
          {5, L"date", 10}}},
        {L"InfieldCalibrationDataFrameCont",
         [] { return SmartPtr<Tam::AttrContainer>(fresh<InfieldCalibrationDataFrameCont>()); },
         {{1, L"detectedMarkerCoords", 31}, {2, L"detectedMarkerCoordIDs", 33}, {3, L"dots0", 31},
          {4, L"dots1", 31}, {5, L"dotsInfos0_1", 27}, {6, L"dotsInfos0_2", 27}, {7, L"dotsInfos1_0", 27},
          {8, L"dotsInfos1_2", 27}, {9, L"dotsProj", 31}, {10, L"rvec", 12}, {11, L"tvec", 12},
          {12, L"mappedKey", 0}, {13, L"frameIndex", 0}, {14, L"wavelengthScale", 9}, {15, L"rotation", 9},
          {16, L"translation", 17}, {17, L"poseRMS", 9}, {18, L"poseQuality", 9}, {19, L"temperature", 9}}},
        {L"InfieldCalibrationOptimizationStep",
         [] { return SmartPtr<Tam::AttrContainer>(fresh<InfieldCalibrationOptimizationStep>()); },
         {{1, L"ySymmRotation", 9},   {2, L"yAsymmRotation", 9},    {3, L"xSymmRotation", 9},
          {4, L"xAsymmRotation", 9},  {5, L"zSymmRotation", 9},     {6, L"zAsymmRotation", 9},
          {7, L"xTranslationRel", 9}, {8, L"yTranslationRel", 9},   {9, L"zTranslationRel", 9},
          {10, L"xTranslationAbs", 9}, {11, L"yTranslationAbs", 9}, {12, L"zTranslationAbs", 9},
          {13, L"xProjTranslation", 9}, {14, L"yProjTranslation", 9}, {15, L"zProjTranslation", 9},
          {16, L"xProjRotation", 9},  {17, L"yProjRotation", 9},    {18, L"zProjRotation", 9},
          {19, L"totalNumberTriangulatedPts", 0}, {20, L"numberTriangulatedPts", 31}, {21, L"rmsBefore", 26},
          {22, L"rmsAfter", 26}, {23, L"distance", 26}, {24, L"frameIndices", 33}, {25, L"wavelengthScales", 26},
          {26, L"poseRMS", 26}}},
        {L"InfieldCalibrationReliabilityAnalysis",
         [] { return SmartPtr<Tam::AttrContainer>(fresh<InfieldCalibrationReliabilityAnalysis>()); },
         {{1, L"distances", 26}, {2, L"planeRMS", 26}, {3, L"normalizedRMS", 9}, {4, L"meanDistToPlane", 9},
          {5, L"outliers", 33}, {6, L"markerStatsIDs1", 33}, {7, L"markerStatsIDs2", 33},
          {8, L"markerStatsDistances", 27}, {9, L"meanProjRMS", 26}, {10, L"controlMarkerDistanceTrue", 9},
          {11, L"controlMarkerDistanceMea", 9}, {12, L"controlMarkerDistanceRMS", 9}}},
        {L"InfieldCalibrationTransShiftOptimization",
         [] { return SmartPtr<Tam::AttrContainer>(fresh<InfieldCalibrationTransShiftOptimization>()); },
         {{1, L"directions", 31}, {2, L"pointsOnLines", 31}, {3, L"distances", 26}, {4, L"errors", 26},
          {5, L"weights", 26}, {6, L"fitnesses", 26}, {7, L"translation", 9}, {8, L"rotation", 9}}},
    };
}

// Equal class, name, attributes (by name and value) and fields, recursively.
::testing::AssertionResult sameContainer(const Tam::AttrContainer& a, const Tam::AttrContainer& b,
                                         const std::string& where = "root")
{
    // Two classes have different attribute tables, so a mismatch ends the comparison of this pair
    // at once. Every later difference is collected instead, and one failure then reports all of
    // them.
    if (a.getClassType() != b.getClassType()) return ::testing::AssertionFailure() << where << ": classes differ";
    std::vector<std::string> problems;
    std::size_t counted = 0;
    a.attributeVisitor([&](Tam::Attribute& x) {
        ++counted;
        // Attributes are paired by name, not by token or position. The null test must come before
        // isEqual, which dereferences the result, and a missing partner is reported as "(none)".
        Tam::Attribute* y = b.findAttribute(x.name());
        if (!y || !x.isEqual(*y))
            problems.push_back(x.name().stringAnsi() + " = " + x.getValueAsString().stringAnsi() + " vs " +
                               (y ? y->getValueAsString().stringAnsi() : std::string("(none)")));
        return true;
    });
    // The walk over a cannot notice attributes that only b has. With two in a and the same two
    // plus a third in b, every lookup succeeds and only the counts, 2 against 3, give it away.
    std::size_t other = 0;
    // The comma expression counts the attribute and then yields true, the same answer the first
    // visitor gives.
    b.attributeVisitor([&](Tam::Attribute&) { return ++other, true; });
    if (counted != other) problems.push_back("attribute counts differ");
    const auto fa = a.fields();
    const auto fb = b.fields();
    if (fa.size() != fb.size()) problems.push_back("field counts differ");
    // Differing counts are already noted, so the loop stops at the shorter list to keep both
    // indexes in range and still compares the fields they share.
    for (std::size_t i = 0; i < std::min(fa.size(), fb.size()); ++i) {
        // Fields are paired by position, so the same fields in another order count as different.
        // Array entries here are added with an empty name, which leaves position as the way to
        // tell them apart.
        if (fa[i].name != fb[i].name || fa[i].flags != fb[i].flags) problems.push_back("field " + std::to_string(i));
        // The path grows with depth: "root/0/1" is the second entry of the root's first field. The
        // recursion ends at containers without fields, so it needs a tree in which every field has
        // a container and none contains itself.
        const auto inner = sameContainer(*fa[i].container, *fb[i].container, where + "/" + std::to_string(i));
        // The nested message already carries its own path, so it is put whole into the parent's
        // list and the outermost failure shows the full chain.
        if (!inner) problems.push_back(inner.message());
    }
    if (problems.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure() << where << ":";
    for (const auto& p : problems) failure << " [" << p << "]";
    return failure;
}

} // namespace

TEST(InfieldContainers, ClassesStoreTheirKeysTokensTypesAndFlags)
{
    for (const ClassTable& t : classTables()) {
        SCOPED_TRACE(String(t.className).stringAnsi());
        // Looks the class up by its stored name, which is how containers are created from a name
        // alone. Renaming the C++ type does no harm here, but changing the stored string does.
        const Vek_1_1::TamClass* cls = Vek_1_1::TamClass::find(String(t.className));
        ASSERT_NE(cls, nullptr);
        EXPECT_EQ(cls->parent(), Tam::AttrContainer::Class());
        const SmartPtr<Tam::AttrContainer> c = t.make();
        EXPECT_EQ(c->getClassType(), cls);
        // A container that was given no name of its own carries its class name.
        EXPECT_EQ(c->getName(), String(t.className));
        EXPECT_EQ(c->getLastAttrToken(), t.rows.back().token);
        for (const Row& r : t.rows) {
            // Name to token and token to name are checked separately, since both directions have
            // to agree for each row.
            EXPECT_EQ(c->getAttrToken(String(r.name)), r.token) << String(r.name);
            EXPECT_EQ(c->getAttrName(r.token), String(r.name));
            const Tam::AttrDefinition* def = c->getAttrDefinition(r.token);
            ASSERT_NE(def, nullptr) << String(r.name);
            EXPECT_EQ(def->type, r.type) << String(r.name);
            EXPECT_EQ(def->flags, 16u) << String(r.name);
            // The type is checked a second time on the live attribute, because the definition only
            // describes it and the attribute is what holds the value.
            EXPECT_EQ(c->getAttribute(r.token)->typeCode(), r.type) << String(r.name);
        }
        // The token after the table and token 0 are the base container's.
        EXPECT_EQ(c->getAttrName(t.rows.back().token + 1), String());
        EXPECT_EQ(c->getAttrDefinition(t.rows.back().token + 1), nullptr);
        EXPECT_EQ(c->getAttrName(0), String(L"name"));
        // A fresh container holds each type's zero, but the control-marker values.
        c->attributeVisitor([&](Tam::Attribute& a) {
            // Searching backwards from position 0 can match only at the start, so this is a
            // "begins with" test covering the three control-marker distances.
            const bool controlMarker = a.name().stringAnsi().rfind("controlMarkerDistance", 0) == 0;
            // Token 0 is let through because the name holds the class name and so is not empty;
            // the control-marker values are let through because they start at -1.0.
            EXPECT_TRUE(a.token() == 0 || controlMarker || a.isZero()) << a.name();
            return true;
        });
    }
}

// Tokens are numbered per class, so one is meaningful only together with the class it came from:
// "rotation" is 8 in one container and 15 in another.
TEST(InfieldContainers, NamesSharedBetweenClassesKeepTheirOwnTokens)
{
    const auto frame = fresh<InfieldCalibrationDataFrameCont>();
    const auto shift = fresh<InfieldCalibrationTransShiftOptimization>();
    const auto reliability = fresh<InfieldCalibrationReliabilityAnalysis>();
    const auto step = fresh<InfieldCalibrationOptimizationStep>();
    EXPECT_EQ(shift->getAttrToken(String(L"rotation")), 8u);
    EXPECT_EQ(frame->getAttrToken(String(L"rotation")), 15u);
    EXPECT_EQ(shift->getAttrToken(String(L"distances")), 3u);
    EXPECT_EQ(reliability->getAttrToken(String(L"distances")), 1u);
    // The stored key is the shorter "controlMarkerDistanceMea". Lookups match the whole name, so
    // the longer spelling is reported as missing and not resolved to the nearest key.
    EXPECT_EQ(reliability->getAttrToken(String(L"controlMarkerDistanceMeasured")), Tam::KeyTable::kMissing);
    // One name, two types: a list of doubles per step, one double per frame.
    EXPECT_EQ(step->getAttrDefinition(step->getAttrToken(String(L"poseRMS")))->type, 26u);
    EXPECT_EQ(frame->getAttrDefinition(frame->getAttrToken(String(L"poseRMS")))->type, 9u);
}

TEST(InfieldContainers, DefaultsAfterInitAndWithoutInit)
{
    const auto reliability = fresh<InfieldCalibrationReliabilityAnalysis>();
    // -1.0 marks a distance that has not been set, which keeps it distinct from a real distance of
    // 0.0. The other figures of this class start at plain zero.
    EXPECT_EQ(reliability->controlMarkerDistanceTrue(), -1.0);
    EXPECT_EQ(reliability->controlMarkerDistanceMea(), -1.0);
    EXPECT_EQ(reliability->controlMarkerDistanceRMS(), -1.0);
    EXPECT_EQ(reliability->normalizedRMS(), 0.0);
    EXPECT_EQ(reliability->meanDistToPlane(), 0.0);

    const auto frame = fresh<InfieldCalibrationDataFrameCont>();
    EXPECT_EQ(frame->rvec(), Vek_1_1::Vec3d<double>(0, 0, 0));
    EXPECT_EQ(frame->translation(), Vek_1_1::SVec2d<double>(0, 0));
    EXPECT_EQ(frame->mappedKey(), 0);

    // Created by class name but not initialised: every getter answers the
    // type's zero and setters are ignored.
    const SmartPtr<InfieldCalibrationReliabilityAnalysis> bare =
        InfieldCalibrationReliabilityAnalysis::Class()->create().cast<InfieldCalibrationReliabilityAnalysis>();
    ASSERT_TRUE(bare);
    // The answer is 0.0 and not -1.0 because init is what writes the -1.0 default, and it has not
    // run on this object.
    EXPECT_EQ(bare->controlMarkerDistanceTrue(), 0.0);
    // The setter call is accepted without an error, but nothing is stored, so the getter below
    // still answers an empty list.
    bare->distances({1.0, 2.0});
    EXPECT_TRUE(bare->distances().empty());

    // Built to be read: no defaults, so a stored 0.0 reads back as 0.0.
    const SmartPtr<Tam::AttrContainer> toRead =
        Tam::AttrContainer::createByClassName(String(L"InfieldCalibrationReliabilityAnalysis"));
    // A -1.0 here would mean that creating by class name had applied the defaults, and a reader
    // could then no longer tell a default from a stored value.
    EXPECT_EQ(toRead.cast<InfieldCalibrationReliabilityAnalysis>()->controlMarkerDistanceMea(), 0.0);
}

TEST(InfieldContainers, RunContainerFieldsAndTheirLookups)
{
    const auto run = fresh<InFieldCalibrationDataAllCont>();
    EXPECT_EQ(run->getName(), String(L"InFieldCalibrationDataAllCont"));
    EXPECT_TRUE(run->boardMarkers().empty());
    EXPECT_TRUE(run->boardMarkerIDs().empty());
    EXPECT_FALSE(run->brightOnly());
    EXPECT_TRUE(run->deviceId().isEmpty());
    EXPECT_TRUE(run->date().isEmpty());
    const auto fields = run->fields();
    // Stops the test before the two entries are indexed. Their order matters too: frames is field
    // 0 and steps is field 1.
    ASSERT_EQ(fields.size(), 2u);
    EXPECT_EQ(fields[0].name, String(L"frames"));
    EXPECT_EQ(fields[1].name, String(L"steps"));
    ASSERT_NE(run->frames(), nullptr);
    ASSERT_NE(run->steps(), nullptr);
    EXPECT_EQ(run->frames()->size(), 0u);
    EXPECT_EQ(run->steps()->size(), 0u);
    // Field tokens start at 0, so a last token of 1 means two fields. The classes' own attribute
    // tokens start at 1 instead.
    EXPECT_EQ(InFieldCalibrationDataAllCont::getLastFieldToken(), 1u);

    EXPECT_EQ(InFieldCalibrationDataAllCont::getFieldToken(String(L"steps")), 1u);
    EXPECT_EQ(InFieldCalibrationDataAllCont::getFieldToken(String(L"frames")), 0u);
    // An empty or unknown name answers the all-ones value and not 0, since 0 is the valid token of
    // frames.
    EXPECT_EQ(InFieldCalibrationDataAllCont::getFieldToken(String()), 0xFFFFFFFFu);
    EXPECT_EQ(InFieldCalibrationDataAllCont::getFieldToken(String(L"other")), 0xFFFFFFFFu);
    EXPECT_EQ(InFieldCalibrationDataAllCont::getFieldName(0), String(L"frames"));
    EXPECT_EQ(InFieldCalibrationDataAllCont::getFieldName(2), String());
    // The prefix follows the class of the container passed in, not the name of the field it sits
    // in; a null container gives an empty string.
    EXPECT_EQ(InFieldCalibrationDataAllCont::getFieldRegistryPrefix(run->frames()), String(L"ArrayContainer"));
    EXPECT_EQ(InFieldCalibrationDataAllCont::getFieldRegistryPrefix(nullptr), String());

    SmartPtr<Tam::ArrayContainer> replacement(new Tam::ArrayContainer());
    replacement->init();
    // Setting a field that exists swaps its container in place. The pointer check shows that the
    // replacement itself is held and not a copy, and the count staying at 2 shows that nothing was
    // appended.
    EXPECT_TRUE(run->setField(InFieldCalibrationDataAllCont::kStepsField, replacement));
    EXPECT_EQ(run->steps(), replacement.get());
    EXPECT_EQ(run->fields().size(), 2u);
    // A token outside the class's fields and a null container are both refused with false, so
    // setField can neither add an unknown field nor empty a known one.
    EXPECT_FALSE(run->setField(7, replacement));
    EXPECT_FALSE(run->setField(0, nullptr));
}

TEST(InfieldContainers, DuplicateCopiesValuesUnlessAskedForDefaults)
{
    // Name, a scalar and a list are all moved off their defaults, so that a copy and a container
    // built from defaults cannot be mistaken for each other.
    const auto step = fresh<InfieldCalibrationOptimizationStep>();
    step->setName(String(L"Accumulated"));
    step->ySymmRotation(0.25);
    step->rmsAfter({1.5, 2.5});
    const auto copy = step->duplicate(Tam::CreateType::Copy).cast<InfieldCalibrationOptimizationStep>();
    ASSERT_TRUE(copy);
    EXPECT_TRUE(sameContainer(*step, *copy));
    // Writing to the copy after the comparison proves that the two do not share their values: the
    // source must still read 0.25.
    copy->ySymmRotation(1.0);
    EXPECT_EQ(step->ySymmRotation(), 0.25);

    // NoSource takes only the class from the source. Even the name "Accumulated" is dropped and
    // goes back to the class name.
    const auto plain = step->duplicate(Tam::CreateType::NoSource).cast<InfieldCalibrationOptimizationStep>();
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->ySymmRotation(), 0.0);
    EXPECT_TRUE(plain->rmsAfter().empty());
    EXPECT_EQ(plain->getName(), String(L"InfieldCalibrationOptimizationStep"));

    const auto reliability = fresh<InfieldCalibrationReliabilityAnalysis>();
    // 0.5 differs from both the type's zero and the default, so getting -1.0 back shows that
    // NoSource applies the class's defaults and does not merely leave zeros.
    reliability->controlMarkerDistanceRMS(0.5);
    EXPECT_EQ(reliability->duplicate(Tam::CreateType::NoSource)
                  .cast<InfieldCalibrationReliabilityAnalysis>()
                  ->controlMarkerDistanceRMS(),
              -1.0);

    // A run copied with its arrays: the copy's arrays are its own.
    const auto run = fresh<InFieldCalibrationDataAllCont>();
    run->steps()->addField(step, String(), Tam::FieldFlag::Reference);
    const auto runCopy = run->duplicate(Tam::CreateType::Copy).cast<InFieldCalibrationDataAllCont>();
    ASSERT_TRUE(runCopy && runCopy->steps());
    EXPECT_TRUE(sameContainer(*run, *runCopy));
    // sameContainer compares contents and would also pass if both runs pointed at one array, so
    // the addresses have to be compared as well.
    EXPECT_NE(runCopy->steps(), run->steps());
}

TEST(InfieldContainers, RunContainerWrittenToAFileReadsBackEqual)
{
    const auto run = fresh<InFieldCalibrationDataAllCont>();
    // 1e-300 would turn into zero in any format that writes a fixed number of decimals, so it
    // checks that small doubles keep their full value.
    run->boardMarkers({{0.01, 0.02, 0.0}, {-0.125, 1e-300, 0.0}});
    run->boardMarkerIDs({7, 12});
    run->brightOnly(true);
    // The quotes inside the text must come back unchanged, whatever marks a format itself puts
    // around strings.
    run->deviceId(String(L"OV-0042 \"field\""));
    run->date(String(L"2024-05-06 07:08:09"));
    // The keys run downwards, 3 then 1, so a reader or writer that sorted frames by key would be
    // caught. With frameIndex at ten times the key, the two integers of a frame cannot be swapped
    // unnoticed.
    for (int key : {3, 1}) {
        const auto frame = fresh<InfieldCalibrationDataFrameCont>();
        frame->mappedKey(key);
        frame->frameIndex(10 * key);
        frame->dots0({{1.5, -2.25}, {640.125, 511.0}});
        frame->dotsInfos0_1({{1, 2, 3}});
        frame->rvec({0.1, -0.2, 0.3});
        frame->translation({0.0, 1e-300});
        frame->temperature(31.5);
        run->frames()->addField(frame, String(), Tam::FieldFlag::Reference);
    }
    const auto step = fresh<InfieldCalibrationOptimizationStep>();
    step->setName(String(L"Accumulated"));
    step->numberTriangulatedPts({{120, 0.35}, {98, 0.41}});
    step->frameIndices({10, 30});
    step->xProjRotation(-0.0);
    run->steps()->addField(step, String(), Tam::FieldFlag::Reference);
    const auto reliability = fresh<InfieldCalibrationReliabilityAnalysis>();
    reliability->controlMarkerDistanceTrue(0.0);  // differs from its default -1.0
    reliability->markerStatsDistances({{0.1, 0.2, 0.3}});
    // A third field beside frames and steps, with a name of its own: extra containers added to a
    // run must survive the file as well.
    run->addField(reliability, String(L"Stats"), Tam::FieldFlag::Reference);

    scratch_test::ScratchFolder folder("infield_run_container");
    for (const auto format : {Tam::ModelFormat::Plain, Tam::ModelFormat::Compact, Tam::ModelFormat::Tagged}) {
        SCOPED_TRACE(static_cast<int>(format));
        // The format's number is part of the file name, so each format reads the file it has just
        // written and not one left by an earlier turn.
        const auto path = folder / ("run" + std::to_string(static_cast<int>(format)));
        std::string message;
        // Zero means success; on any other result the message filled in by the call is printed
        // with the failure.
        ASSERT_EQ(Tam::writeModelFile(*run, path, format, &message), 0) << message;
        // A new container on every turn, so that values read in one format cannot hide a loss in
        // the next. It is set up with the Read mode, as a container about to be filled from a
        // file.
        SmartPtr<InFieldCalibrationDataAllCont> back(new InFieldCalibrationDataAllCont());
        back->init(Tam::CreateType::Read);
        ASSERT_EQ(Tam::readModelFile(*back, path, format, &message), 0) << message;
        EXPECT_TRUE(sameContainer(*run, *back));
        ASSERT_NE(back->frames(), nullptr);
        const auto frames = back->frames()->fields();
        ASSERT_EQ(frames.size(), 2u);
        // A cast to a reference throws if the entry is not a frame container, so this also checks
        // that the reader rebuilt the entries as their own class.
        EXPECT_EQ(dynamic_cast<InfieldCalibrationDataFrameCont&>(*frames[0].container).mappedKey(), 3);
        EXPECT_EQ(dynamic_cast<InfieldCalibrationDataFrameCont&>(*frames[1].container).mappedKey(), 1);
        EXPECT_EQ(back->steps()->fields()[0].container->getName(), String(L"Accumulated"));
    }
}
