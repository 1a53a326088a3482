// What the commands act on: the root's selection, in selection order, or
// the object they were invoked on alone when it lies outside the selection.
#include "tests/support/SelectedInTree.h"

#include "src/Commands/SelectedObjects.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"

#include "TamLib/ImmutableObjectList.h"
#include "TamLib/Models.h"
#include "TamLib/TreeObjects.h"

#include <gtest/gtest.h>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Works for classes with a default constructor, init() and setName(). The returned pointer keeps
// the object alive, so the caller has to hold on to it.
template <class T>
SmartPtr<T> named(const wchar_t* name)
{
    SmartPtr<T> object(new T());
    object->init();
    object->setName(String(name));
    return object;
}

// Turns the result into plain strings, so one comparison checks both membership and order. Each
// entry is dereferenced, so none may be null.
std::vector<std::string> names(const ObjectRefs& objects)
{
    std::vector<std::string> result;
    for (const auto& o : objects) result.push_back(o->getName().stringAnsi());
    return result;
}

} // namespace

TEST(CommandSelection, TheRootsSelectionUnlessInvokedOnAnObjectOutsideIt)
{
    // These pointers must outlive the selection and the cases below, which take raw pointers from
    // get().
    const auto a = named<Tam::Sequence>(L"A");
    const auto b = named<Tam::SequenceScan>(L"B");
    const auto frame = named<Tam::Frame>(L"F");
    const auto other = named<Tam::Sequence>(L"Other");
    const auto outside = named<Tam::Frame>(L"G");
    // Mixes an unselected object with a selected one; the list itself is not in the selection, so
    // its contents are expected instead of B, F, A.
    const SmartPtr<Tam::ImmutableObjectList> several(
        new Tam::ImmutableObjectList({SmartPtr<Tam::Object>(other.get()), SmartPtr<Tam::Object>(a.get())}));
    // Deliberately not the creation order A, B, F: a result sorted that way would fail.
    KyrTestSupport::SelectedInTree selected{b.get(), frame.get(), a.get()};

    struct Case {
        const char* what;
        Tam::Object* target;
        std::vector<std::string> all;
        // What is left of `all` without the frames: B, F, A gives B, A, and G alone gives nothing.
        std::vector<std::string> sequences;
    } cases[] = {
        {"no target: the whole selection, in selection order", nullptr, {"B", "F", "A"}, {"B", "A"}},
        {"invoked on a selected object: still the whole selection", a.get(), {"B", "F", "A"}, {"B", "A"}},
        {"invoked on an object outside the selection: that object alone", other.get(), {"Other"}, {"Other"}},
        {"invoked on a frame outside the selection: nothing to process", outside.get(), {"G"}, {}},
        {"invoked on several objects at once: those, in their order", several.get(), {"Other", "A"}, {"Other", "A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tam::StateContext context;
        context.target = c.target;
        EXPECT_EQ(names(selectedObjects(context)), c.all);
        EXPECT_EQ(names(selectedSequencesAndScans(context)), c.sequences);
        // front() needs a non-empty `all`, so a new case must expect at least one object.
        EXPECT_EQ(firstSelectedObject(context)->getName().stringAnsi(), c.all.front());
    }
    Tam::StateContext context;
    EXPECT_EQ(names(selectedOfClass(context, Tam::Frame::Class())), std::vector<std::string>{"F"});
    selected.clear();
    // The same context gave F before the clear, so the selection has to be looked up on each call.
    EXPECT_TRUE(selectedObjects(context).empty());
    EXPECT_EQ(firstSelectedObject(context), nullptr);
}

