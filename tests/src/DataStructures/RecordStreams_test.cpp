// The record stream elements of the four containers in the project formats.
#include "src/DataStructures/Base64.h"
#include "src/DataStructures/Features.h"
#include "src/DataStructures/FieldFactory.h"
#include "src/DataStructures/LineFeatures.h"
#include "src/DataStructures/LineTargets.h"
#include "src/DataStructures/Targets.h"

#include "TamLib/ModelFormat.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {


// The element text of a container in the given format. The check on the result is not fatal,
// because fatal assertions cannot be used in a function that returns a value.
std::string written(const AttrContainer& c, ModelFormat::Format format)
{
    std::ostringstream out;
    WriteContext context(out, format);
    EXPECT_EQ(c.writeTo(context), 0);
    return out.str();
}

// Returns the reader's result unchecked, so the same helper serves good and damaged input. The
// message is copied out because the context that holds it ends with this call.
int readInto(AttrContainer& c, const std::string& text, ModelFormat::Format format, std::string* message = nullptr)
{
    std::istringstream in(text);
    ReadContext context(in, format);
    const int result = c.readFrom(context);
    if (message) *message = context.errorMessage();
    return result;
}

// The element from "<keyword>" to "</keyword>" inclusive.
std::string element(const std::string& text, const std::string& keyword)
{
    const auto from = text.find("<" + keyword + ">");
    const auto to = text.find("</" + keyword + ">");
    if (from == std::string::npos || to == std::string::npos) return {};
    // The closing tag is three characters longer than its keyword, for "</" and ">". With
    // "TargetsData" that makes 14 characters counted from the position of the closing tag.
    return text.substr(from, to + keyword.size() + 3 - from);
}

// One record as it appears in an element: the package bytes in base64. The encoder reports the
// length through n, and no padding is written, so 80 bytes give 107 characters and 112 bytes give
// 150.
template <class Package, class Object>
std::string item(const Object& o)
{
    Package p;
    o.getData(p);
    char text[200];
    std::size_t n = 0;
    base64Encode(p.bytes.data(), p.bytes.size(), text, sizeof text, n);
    return std::string(text, n);
}

// Most values follow from x, so targets made with different x have different records.
SmartPtr<Target> target(double x)
{
    SmartPtr<Target> t(new Target());
    t->init();
    t->position({x, 2 * x, -x});
    t->color({0.5f, 0.25f, 1});
    t->accuracy(0.001 * x);
    t->flags(0x21);
    return t;
}

// The camera is left as init sets it, so the frame and target passed in must differ from feature
// to feature; a repeated key would not be added.
SmartPtr<Feature> feature(const Uuid& frame, const Uuid& target, double x)
{
    SmartPtr<Feature> f(new Feature());
    f->init();
    f->frame(frame);
    f->target(target);
    f->position({x, x + 1});
    f->positionLin({x / 100, x / 200});
    f->position3D({x, 0, 1});
    f->flags(0x105);
    return f;
}

// Line features name their target by a number, the id a line target gets from its container, and
// not by a Uuid.
SmartPtr<LineFeature> lineFeature(const Uuid& frame, std::uint32_t t, double x)
{
    SmartPtr<LineFeature> f(new LineFeature());
    f->init();
    f->frameId(frame);
    f->targetId(t);
    f->segment({x, 1, x + 10, 2});
    f->detectionMask(0x3);
    f->flags(0);
    return f;
}

} // namespace

TEST(RecordStreams, OneTargetInFormat2)
{
    auto c = createInitialised<Targets>();
    auto t = target(1.5);
    c->add(t);
    const std::string text = element(written(*c, ModelFormat::Tagged), "TargetsData");
    const std::string it = item<TargetDataPackage>(*t);
    // 80 bytes are 640 bits, and at 6 bits a character that takes 107 characters.
    ASSERT_EQ(it.size(), 107u);
    EXPECT_EQ(text, "<TargetsData> 1 1 " + it + " </TargetsData>");
}

TEST(RecordStreams, Format0KeepsFeatureAndTargetRecordsInTheirFiles)
{
    auto f = createInitialised<Features>();
    const Uuid frame = Uuid::generate();
    // A new target id for each feature keeps all 500 keys distinct although they share one frame.
    for (int i = 0; i < 500; ++i) f->add(feature(frame, Uuid::generate(), i));
    const std::string text = written(*f, ModelFormat::Plain);
    // The element is still there but announces no records, although the container holds 500.
    // Reading it back therefore succeeds and gives an empty container.
    EXPECT_NE(text.find("\nFeaturesData 1 0 \n}"), std::string::npos) << text;
    auto back = createInitialised<Features>();
    ASSERT_EQ(readInto(*back, text, ModelFormat::Plain), 0);
    EXPECT_EQ(back->size(), 0u);

    const std::string tagged = element(written(*f, ModelFormat::Tagged), "FeaturesData");
    // Searching backwards from position 0 can only match at the start, so this is a test for a
    // prefix.
    EXPECT_EQ(tagged.rfind("<FeaturesData> 1 500 ", 0), 0u);
    // Each record takes 150 base64 characters and one space, and the space after the last one
    // stands before the closing tag.
    EXPECT_EQ(tagged.size(), std::string("<FeaturesData> 1 500 ").size() + 500 * 151 + std::string("</FeaturesData>").size());

    // The compact format carries no element at all.
    auto compact = createInitialised<Features>();
    ASSERT_EQ(readInto(*compact, written(*f, ModelFormat::Compact), ModelFormat::Compact), 0);
    EXPECT_EQ(compact->size(), 0u);
}

TEST(RecordStreams, Format2RoundTripsEveryContainer)
{
    auto f = createInitialised<Features>();
    auto t = createInitialised<Targets>();
    auto lf = createInitialised<LineFeatures>();
    auto lt = createInitialised<LineTargets>();
    const Uuid frameA = Uuid::generate(), frameB = Uuid::generate();
    // Odd numbers go to frameA and even ones to frameB, which gives the ten features per frame
    // checked below.
    for (int i = 0; i < 20; ++i) {
        auto tg = target(i);
        t->add(tg);
        f->add(feature(i % 2 ? frameA : frameB, tg->id(), i));
        SmartPtr<LineTarget> line(new LineTarget());
        line->init();
        line->endpoints({1.0 * i, 2, 3, 4, 5, 6});
        line->trackCount(static_cast<std::uint32_t>(i));
        // Adding the line gives it its id, so it has to come before the line feature that refers
        // to that id.
        lt->add(line);
        lf->add(lineFeature(i % 2 ? frameA : frameB, line->id(), i));
    }
    lt->reset();  // the next id stays above the ids written
    for (int i = 0; i < 3; ++i) {
        SmartPtr<LineTarget> line(new LineTarget());
        line->init();
        lt->add(line);
    }

    auto f2 = createInitialised<Features>();
    auto t2 = createInitialised<Targets>();
    auto lf2 = createInitialised<LineFeatures>();
    auto lt2 = createInitialised<LineTargets>();
    ASSERT_EQ(readInto(*f2, written(*f, ModelFormat::Tagged), ModelFormat::Tagged), 0);
    ASSERT_EQ(readInto(*t2, written(*t, ModelFormat::Tagged), ModelFormat::Tagged), 0);
    ASSERT_EQ(readInto(*lf2, written(*lf, ModelFormat::Tagged), ModelFormat::Tagged), 0);
    ASSERT_EQ(readInto(*lt2, written(*lt, ModelFormat::Tagged), ModelFormat::Tagged), 0);

    ASSERT_EQ(t2->size(), 20u);
    for (std::uint32_t i = 0; i < 20; ++i) {
        EXPECT_EQ(item<TargetDataPackage>(*t2->get(i)), item<TargetDataPackage>(*t->get(i)));
        const Uuid id = t->get(i)->id();
        // Feature order is free, so the counterpart is looked up by target instead of by index.
        // Each target has exactly one feature.
        const auto a = f->featuresOfTarget(id), b = f2->featuresOfTarget(id);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(item<FeatureDataPackage>(*b[0]), item<FeatureDataPackage>(*a[0]));
    }
    EXPECT_EQ(f2->featuresOfFrame(frameA).size(), 10u);

    ASSERT_EQ(lf2->size(), 20u);
    for (std::uint32_t i = 0; i < 20; ++i)
        EXPECT_EQ(item<LineFeatureDataPackage>(*lf2->get(i)), item<LineFeatureDataPackage>(*lf->get(i)));
    EXPECT_EQ(lf2->featuresOfFrame(frameB).size(), 10u);

    EXPECT_EQ(lt2->size(), 3u);
    // The first 20 lines used ids 1 to 20, and the reset did not give them back. The three lines
    // added later have ids 21 to 23, so the next id is 24, which the element carries as its third
    // number.
    EXPECT_EQ(lt2->getByIndex(0)->id(), 21u);
    EXPECT_EQ(lt2->nextId(), 24u);
    EXPECT_EQ(element(written(*lt, ModelFormat::Tagged), "LineTargetsData").rfind("<LineTargetsData> 1 3 24 ", 0), 0u);

    // Format 0 writes the line records as well; read back and written in format 2 they are the same.
    auto lf0 = createInitialised<LineFeatures>();
    ASSERT_EQ(readInto(*lf0, written(*lf, ModelFormat::Plain), ModelFormat::Plain), 0);
    EXPECT_EQ(element(written(*lf0, ModelFormat::Tagged), "LineFeaturesData"),
              element(written(*lf, ModelFormat::Tagged), "LineFeaturesData"));
}

TEST(RecordStreams, NextIdIsKeptAndNeverFallsToAHeldId)
{
    struct Case {
        const char* element;
        std::uint32_t heldBefore;  // targets with ids 1.. already in the container
        std::uint32_t expectedNext;
    };
    // Builds an element by hand with freely chosen ids and next id, so the two can contradict each
    // other in a way the writer would not produce.
    auto withIds = [](std::initializer_list<std::uint32_t> ids, std::uint32_t next) {
        std::string items;
        for (std::uint32_t id : ids) {
            LineTarget t;
            t.init();
            t.id(id);
            items += item<LineTargetDataPackage>(t) + " ";
        }
        return "<LineTargetsData> 1 " + std::to_string(ids.size()) + " " + std::to_string(next) + " " + items +
               "</LineTargetsData>";
    };
    const std::string empty5 = "<LineTargetsData> 1 0 5 </LineTargetsData>";
    // The larger of two numbers wins: the next id in the element and one more than the highest id
    // in use. Ids 3 and 7 with a next id of 2 give 8, with or without six targets held before.
    // Nine held targets give 10 even though the element says 5. A null element stands for the one
    // built from ids 3 and 7.
    for (const Case& c : {Case{empty5.c_str(), 0, 5}, Case{nullptr, 0, 8}, Case{nullptr, 6, 8}, Case{empty5.c_str(), 9, 10}}) {
        const std::string body = c.element ? c.element : withIds({3, 7}, 2);
        auto lt = createInitialised<LineTargets>();
        for (std::uint32_t i = 0; i < c.heldBefore; ++i) {
            SmartPtr<LineTarget> t(new LineTarget());
            t->init();
            lt->add(t);
        }
        const std::string text = "\n<O LineTargets>" + body + "\n</O>";
        ASSERT_EQ(readInto(*lt, text, ModelFormat::Tagged), 0) << text;
        EXPECT_EQ(lt->nextId(), c.expectedNext) << body << " held " << c.heldBefore;
        SmartPtr<LineTarget> fresh(new LineTarget());
        fresh->init();
        // The id handed out must be exactly the announced one, so the counter and the ids really
        // assigned agree.
        lt->add(fresh);
        EXPECT_EQ(fresh->id(), c.expectedNext);
    }
}

TEST(RecordStreams, DamagedElementsAreErrorsAndChangeNothing)
{
    auto t = createInitialised<Targets>();
    t->add(target(1));
    t->add(target(2));
    const std::string good = written(*t, ModelFormat::Tagged);
    const std::string it = item<TargetDataPackage>(*t->get(0u));
    // Replaces the first match only, here the first record. The text searched for has to occur in
    // the element: a failed search would make replace throw.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // 100 characters decode to just 75 bytes. The overlong item and the count of 3 with two
    // records present fail on the structure of the element, the doubled space yields an item of no
    // characters, and the last text stops 50 characters into the first item.
    for (const Case& c : {Case{"short item", replaced(it, it.substr(0, 100)), "does not decode to 80 bytes"},
                          Case{"long item", replaced(it, it + "AAAA"), "is malformed"},
                          Case{"count beyond the element", replaced("> 1 2 ", "> 1 3 "), "is malformed"},
                          Case{"empty item", replaced(it + " ", " "), "does not decode"},
                          Case{"cut off", good.substr(0, good.find(it) + 50), "input ends"}}) {
        auto held = createInitialised<Targets>();
        // One target is held beforehand, so a reader that empties the container too early or adds
        // records before the whole element has been checked shows in the size. With the wrong
        // count, for example, both records are good and the error comes only after them.
        held->add(target(9));
        std::string message;
        EXPECT_NE(readInto(*held, c.text, ModelFormat::Tagged, &message), 0) << c.what;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
        EXPECT_EQ(held->size(), 1u) << c.what;
    }

    auto lf = createInitialised<LineFeatures>();
    lf->add(lineFeature(Uuid::generate(), 1, 1));
    std::string text = written(*lf, ModelFormat::Tagged);
    const std::string lfItem = item<LineFeatureDataPackage>(*lf->get(0));
    // The same rule for a container that starts out empty: the one damaged record must not be
    // added.
    text.replace(text.find(lfItem), lfItem.size(), lfItem.substr(0, 90));
    auto held = createInitialised<LineFeatures>();
    EXPECT_NE(readInto(*held, text, ModelFormat::Tagged), 0);
    EXPECT_EQ(held->size(), 0u);
}

TEST(RecordStreams, ContainersRoundTripAsFieldsOfAProjectTree)
{
    SmartPtr<Container> sequence(new Container());
    sequence->init();
    auto f = createInitialised<Features>();
    auto t = createInitialised<Targets>();
    auto lf = createInitialised<LineFeatures>();
    auto lt = createInitialised<LineTargets>();
    const Uuid frame = Uuid::generate();
    for (int i = 0; i < 5; ++i) {
        auto tg = target(i);
        t->add(tg);
        f->add(feature(frame, tg->id(), i));
        SmartPtr<LineTarget> line(new LineTarget());
        line->init();
        lt->add(line);
        lf->add(lineFeature(frame, line->id(), i));
    }
    sequence->addField(f, String(L"features"));
    sequence->addField(t, String(L"targets"));
    sequence->addField(lf, String(L"lineFeatures"));
    sequence->addField(lt, String(L"lineTargets"));

    for (auto format : {ModelFormat::Plain, ModelFormat::Tagged}) {
        SmartPtr<Container> back(new Container());
        back->init();
        std::string message;
        ASSERT_EQ(readInto(*back, written(*sequence, format), format, &message), 0) << message;
        // The reader creates the field objects itself, and the tree is searched by field name. A
        // missing field or one of another class gives null, which the assertion catches before the
        // pointers are used.
        auto* f2 = dynamic_cast<Features*>(back->getField(String(L"features")));
        auto* t2 = dynamic_cast<Targets*>(back->getField(String(L"targets")));
        auto* lf2 = dynamic_cast<LineFeatures*>(back->getField(String(L"lineFeatures")));
        auto* lt2 = dynamic_cast<LineTargets*>(back->getField(String(L"lineTargets")));
        ASSERT_TRUE(f2 && t2 && lf2 && lt2);
        // Format 0 leaves feature and target records to their files.
        EXPECT_EQ(f2->size(), format == ModelFormat::Tagged ? 5u : 0u);
        EXPECT_EQ(t2->size(), format == ModelFormat::Tagged ? 5u : 0u);
        EXPECT_EQ(lf2->size(), 5u);
        EXPECT_EQ(lt2->size(), 5u);
        // Five lines with ids 1 to 5. Both formats keep the line records and the next id.
        EXPECT_EQ(lt2->nextId(), 6u);
        EXPECT_EQ(f2->ObjectHideType(), 1);
        // Without feature records in the text, the whole tree has to come out identical. In the
        // other format the features may change places, so only the three elements with a fixed
        // order are compared there.
        if (format == ModelFormat::Plain) {
            EXPECT_EQ(written(*back, format), written(*sequence, format));
            continue;
        }
        for (const char* kw : {"TargetsData", "LineFeaturesData", "LineTargetsData"})  // feature order is free
            EXPECT_EQ(element(written(*back, format), kw), element(written(*sequence, format), kw)) << kw;
        // Reading the tree also fills the lookup by target, tried here with the last target.
        EXPECT_EQ(f2->featuresOfTarget(t->get(4u)->id()).size(), 1u);
    }
}
