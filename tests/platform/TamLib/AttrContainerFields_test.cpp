/*
 * Checks the rules by which AttrContainer accepts, finds and removes child fields. Fields keep the
 * order in which they were added and can be reached by name or by child, and a child points back
 * to its owner. The cases follow one container through additions and removals, so later
 * expectations build on earlier steps.
 */
#include "TamLib/AttrContainer.h"

#include <gtest/gtest.h>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

SmartPtr<AttrContainer> node()
{
    SmartPtr<AttrContainer> c(new AttrContainer());
    c->init();
    return c;
}

// Lists names in stored order; an unnamed field appears as an empty string.
std::vector<String> namesOf(const AttrContainer& c)
{
    std::vector<String> out;
    for (const AttrContainer::Field& f : c.fields()) out.push_back(f.name);
    return out;
}

} // namespace

// Named fields are unique by name, every field by its child; unnamed fields
// may repeat. What a removal frees can be added again.
TEST(AttrContainerFields, RepeatsAreRefusedAndRemovalsFreeNameAndChild)
{
    const SmartPtr<AttrContainer> owner = node();
    const SmartPtr<AttrContainer> a = node(), b = node(), c = node(), d = node();
    struct Add {
        SmartPtr<AttrContainer> child;
        const wchar_t* name;
        bool taken;
    };
    const Add adds[] = {
        {a, L"a", true},
        {b, L"a", false},         // name in use
        {a, L"other", false},     // child in use
        {b, L"", true},           // unnamed
        {c, L"", true},           // unnamed again
        {c, L"c", false},         // child in use as an unnamed field
        {owner, L"self", false},  // itself
        {SmartPtr<AttrContainer>(), L"null", false},
        {d, L"d", true},
    };
    // The rows act on one owner in turn, so their order matters: `a` is refused as "other" because
    // the first row already placed it.
    for (const Add& add : adds)
        EXPECT_EQ(owner->addField(add.child, String(add.name)), add.taken) << String(add.name).stringAnsi();
    EXPECT_EQ(namesOf(*owner), (std::vector<String>{String(L"a"), String(L""), String(L""), String(L"d")}));
    EXPECT_EQ(owner->getField(String(L"a")), a.get());
    EXPECT_EQ(a->getOwner(), owner.get());

    ASSERT_TRUE(owner->rmField(String(L"a")));
    EXPECT_EQ(owner->getField(String(L"a")), nullptr);
    // The local pointer keeps `a` alive after its removal, so its cleared owner can still be read.
    EXPECT_EQ(a->getOwner(), nullptr);
    EXPECT_FALSE(owner->rmField(String(L"a")));
    // `c` went in without a name, so it is removed by child.
    ASSERT_TRUE(owner->rmField(c.get()));
    EXPECT_FALSE(owner->rmField(c.get()));
    EXPECT_TRUE(owner->addField(c, String(L"a"))) << "both the name and the child were freed";
    EXPECT_TRUE(owner->addField(a, String(L"a2")));
    // Removals left b and d; the two later additions go to the end.
    EXPECT_EQ(namesOf(*owner), (std::vector<String>{String(L""), String(L"d"), String(L"a"), String(L"a2")}));
    EXPECT_EQ(owner->getField(String(L"a")), c.get());

    owner->rmAllCustomFields();
    EXPECT_TRUE(owner->fields().empty());
    EXPECT_EQ(owner->getField(String(L"d")), nullptr);
    // Succeeds only if clearing the list also released the names and children it had recorded.
    EXPECT_TRUE(owner->addField(d, String(L"d")));
    EXPECT_TRUE(owner->addField(b, String(L"b")));
}

// A child shared by two containers keeps its first owner.
TEST(AttrContainerFields, SharedChildKeepsItsFirstOwner)
{
    const SmartPtr<AttrContainer> first = node(), second = node(), child = node();
    ASSERT_TRUE(first->addField(child, String(L"x")));
    ASSERT_TRUE(second->addField(child, String(L"x")));
    EXPECT_EQ(child->getOwner(), first.get());
    // `second` never became the owner, so its removal must leave the child's link to `first`
    // alone.
    ASSERT_TRUE(second->rmField(child.get()));
    EXPECT_EQ(child->getOwner(), first.get());
    EXPECT_EQ(first->getField(String(L"x")), child.get());
}
