// Attribute values of 2-D points and of lists of 2-D and 3-D points: text
// forms, equality, copies between types and what a model file keeps.
#include "TamLib/Attr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using namespace Tamv6m2p4i30t0;
using Vek_1_1::String;
using P2 = Vek_1_1::SVec2d<double>;
using P3 = Vek_1_1::Vec3d<double>;
using List2 = std::vector<P2>;
using List3 = std::vector<P3>;

template <class T>
Vek_1_1::SmartPtr<Attr<T>> attrOf(const T& v)
{
    Vek_1_1::SmartPtr<Attr<T>> a(new Attr<T>());
    a->assign(v);
    return a;
}

template <class T>
std::string written(const T& v, ModelFormat::Format format, bool defaults)
{
    const auto a = attrOf(v);
    std::ostringstream out;
    WriteContext context(out, format, defaults);
    EXPECT_EQ(a->writeTo(context), 0);
    return out.str();
}

} // namespace

TEST(PointAttrValues, TextForms)
{
    EXPECT_EQ(attrOf(P2(1.5, -2))->getValueAsString(), String(L"1.5 -2 "));
    EXPECT_EQ(attrOf(List3{{1, 2, 3}, {4, 5.25, 6}})->getValueAsString(), String(L"{ 1 2 3  4 5.25 6  } "));
    EXPECT_EQ(attrOf(List2{{1, 2}})->getValueAsString(), String(L"{ 1 2  } "));
    EXPECT_EQ(attrOf(List2{})->getValueAsString(), String(L"{ } "));

    struct Parse {
        const wchar_t* text;
        bool accepted;
        List2 expected;
    };
    const Parse cases[] = {
        {L"{ 1 2 3 4 }", true, {{1, 2}, {3, 4}}},
        {L"{", true, {}},
        {L"", true, {}},
        {L"{ } ", true, {}},
        {L"[1 2 3 4]", false, {}},     // the first character is not examined; "4]" is no number
        {L"{ 1 2 3 }", false, {}},     // half a point
        {L"{1\t2\n3 4} trailing", true, {{1, 2}, {3, 4}}},
        {L"{ 1e-300 -inf }", true, {{1e-300, -std::numeric_limits<double>::infinity()}}},
        {L"{ 1 x }", false, {}},
    };
    for (const Parse& c : cases) {
        const auto a = attrOf(List2{{9, 9}});
        EXPECT_EQ(a->setValueFromString(String(c.text), nullptr, nullptr), c.accepted) << String(c.text);
        EXPECT_EQ(a->value(), (c.accepted ? c.expected : List2{{9, 9}})) << String(c.text);
    }
    Attr<List3> three;
    ASSERT_TRUE(three.setValueFromString(String(L"{ 1 2 3 4 5 6 }"), nullptr, nullptr));
    EXPECT_EQ(three.value(), (List3{{1, 2, 3}, {4, 5, 6}}));
    Attr<P2> point;
    ASSERT_TRUE(point.setValueFromString(String(L"0.25 -8 "), nullptr, nullptr));
    EXPECT_EQ(point.value(), P2(0.25, -8));

    // Every value reads back from its own text exactly.
    const List3 awkward{{0.1, -1e-310, 1e300}, {std::nextafter(1.0, 2.0), -0.0, 3}};
    const auto reread = attrOf(List3{});
    ASSERT_TRUE(reread->setValueFromString(attrOf(awkward)->getValueAsString(), nullptr, nullptr));
    EXPECT_TRUE(reread->isEqual(*attrOf(awkward)));
    EXPECT_EQ(reread->value()[1].x, awkward[1].x);
}

TEST(PointAttrValues, EqualityAndCopies)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(attrOf(P2(0.0, 1))->isEqual(*attrOf(P2(-0.0, 1))));
    EXPECT_TRUE(attrOf(P2(nan, 1))->isEqual(*attrOf(P2(nan, 1))));
    EXPECT_FALSE(attrOf(P2(1, 2))->isEqual(*attrOf(P2(1, 2.0000001))));
    // A prefix is not equal; another type never is.
    EXPECT_FALSE(attrOf(List2{{1, 2}})->isEqual(*attrOf(List2{{1, 2}, {3, 4}})));
    EXPECT_TRUE(attrOf(List2{{1, 2}, {3, 4}})->isEqual(*attrOf(List2{{1, 2}, {3, 4}})));
    EXPECT_FALSE(attrOf(List2{})->isEqual(*attrOf(List3{})));

    // From an attribute of another type through its text form.
    const auto target = attrOf(List2{{9, 9}});
    target->copyValueFrom(*attrOf(List3{{1, 2, 3}, {4, 5, 6}}));  // six numbers: three 2-D points
    EXPECT_EQ(target->value(), (List2{{1, 2}, {3, 4}, {5, 6}}));
    target->copyValueFrom(*attrOf(List3{{1, 2, 3}}));  // three numbers do not make 2-D points
    EXPECT_EQ(target->value(), (List2{{1, 2}, {3, 4}, {5, 6}}));

    // A duplicate is a deep copy.
    const auto source = attrOf(List3{{1, 2, 3}});
    const auto copy = source->duplicate(CreateType::Copy, false);
    source->assign({});
    EXPECT_TRUE(copy->isEqual(*attrOf(List3{{1, 2, 3}})));
    EXPECT_TRUE(source->duplicate(CreateType::NoSource, true)->isZero());
}

TEST(PointAttrValues, ModelFilesLeaveOutDefaultValues)
{
    struct Case {
        std::string text;     // what format 0 writes without defaults
        bool empty;
    };
    const Case cases[] = {
        {written(P2(0, 0), ModelFormat::Plain, false), true},
        {written(P2(-0.0, 0), ModelFormat::Plain, false), true},
        {written(P2(0, 1e-300), ModelFormat::Plain, false), false},
        {written(P2(std::nan(""), 0), ModelFormat::Plain, false), false},  // kept, not taken for (0, 0)
        {written(List2{}, ModelFormat::Plain, false), true},
        {written(List3{}, ModelFormat::Tagged, false), true},
        {written(List3{{0, 0, 0}}, ModelFormat::Plain, false), false},
        {written(List3{}, ModelFormat::Plain, true), false},  // defaults asked for
        {written(List2{}, ModelFormat::Compact, false), false},  // format 1 always holds the value
    };
    for (const Case& c : cases) EXPECT_EQ(c.text.empty(), c.empty) << c.text;

    // A block without a value reads as the default.
    const auto back = attrOf(List3{{7, 7, 7}});
    std::istringstream in("\n}");
    ReadContext context(in, ModelFormat::Plain);
    EXPECT_EQ(back->readFrom(context), 0);
    EXPECT_TRUE(back->value().empty());
}
