/*
 * Checks reading, creating, converting and watching attributes that a container holds by name. The
 * accessors add a missing attribute from the caller's default; the named-option form also reports
 * a definition to the container, which TestOptions records. Changes then travel from the attribute
 * to its observers and to listeners registered for all attributes, and an observer may refuse them
 * beforehand. Containers are held by SmartPtr and initialised before use.
 */
#include "src/Base/AttrAccess.h"

#include "TamLib/TreeObjects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// A small options container that records named-option definitions.
class TestOptions : public Container, public NamedOptionRegistry {
public:
    // Can run on several threads at once, as in the concurrency test below, hence the lock.
    // emplace keeps the first definition for a token, so a repeated report changes nothing.
    void addNamedOptionDefinition(const AttrDefinition& d) override
    {
        std::lock_guard lock(mutex);
        definitions.emplace(d.token, d);
    }
    std::mutex mutex;
    std::map<std::uint32_t, AttrDefinition> definitions;
};

SmartPtr<TestOptions> makeOptions()
{
    SmartPtr<TestOptions> o(new TestOptions());
    o->init();
    return o;
}

TEST(OptionAccessors, Cases)
{
    struct Case {
        const char* what;
        std::function<void(TestOptions&)> run;
    };
    const std::vector<Case> cases = {
        {"created with its default, flag 8 and the named-option record",
         [](TestOptions& o) {
             EXPECT_EQ(getOptionByName(o, String(L"trackingMax"), 200), 200);
             Attribute* a = o.findAttribute(String(L"trackingMax"));
             ASSERT_NE(a, nullptr);
             EXPECT_TRUE(a->hasFlag(AttrFlag::NamedOption));
             ASSERT_EQ(o.definitions.count(a->token()), 1u);
             const AttrDefinition& d = o.definitions.at(a->token());
             EXPECT_EQ(d.name, String(L"trackingMax"));
             EXPECT_EQ(d.type, AttrType::RunTime);
             EXPECT_EQ(d.flags, 32u);
         }},
        {"a second default is ignored",
         [](TestOptions& o) {
             EXPECT_DOUBLE_EQ(getOptionByName(o, String(L"gain"), 1.5), 1.5);
             EXPECT_DOUBLE_EQ(getOptionByName(o, String(L"gain"), 9.0), 1.5);
             EXPECT_EQ(getOptionByName(o, String(L"label"), String(L"a")), String(L"a"));
             EXPECT_EQ(getOptionByName(o, String(L"label"), String(L"b")), String(L"a"));
         }},
        {"setter returns the previous value; a missing option returns the new one",
         [](TestOptions& o) {
             // With no earlier value to return, the setter hands back the 5 it has just stored.
             // The result alone therefore does not tell a new option from one that already held 5.
             EXPECT_EQ(setOptionByName(o, String(L"count"), 5), 5);
             EXPECT_EQ(setOptionByName(o, String(L"count"), 7), 5);
             EXPECT_EQ(getOptionByName(o, String(L"count"), 0), 7);
             EXPECT_EQ(setOptionByName(o, String(L"flag"), true), true);
             EXPECT_EQ(setOptionByName(o, String(L"flag"), false), true);
         }},
        {"a read with another type converts and adds nothing",
         [](TestOptions& o) {
             getOptionByName(o, String(L"CurrentLaserPower"), 180);
             const std::size_t before = o.customAttributeCount();
             for (int i = 0; i < 100; ++i) {
                 // The option stays one int attribute: 180 is converted for the caller on each
                 // read. If a mismatched type created its own attribute, the count below would
                 // grow.
                 EXPECT_EQ(getOptionByName<unsigned char>(o, String(L"CurrentLaserPower"), 3), 180);
                 EXPECT_DOUBLE_EQ(getOptionByName(o, String(L"CurrentLaserPower"), 0.5), 180.0);
             }
             EXPECT_EQ(o.customAttributeCount(), before);
             // Not convertible: the caller's default, still nothing added.
             getOptionByName(o, String(L"title"), String(L"text"));
             // "text" has no integer form, so the caller gets its own 42 and the stored string
             // stays. The one extra attribute counted next is title itself, created a line
             // earlier.
             EXPECT_EQ(getOptionByName(o, String(L"title"), 42), 42);
             EXPECT_EQ(o.customAttributeCount(), before + 1);
             // A setter with another type writes through the text form.
             EXPECT_EQ(setOptionByName<unsigned int>(o, String(L"CurrentLaserPower"), 90u), 180u);
             EXPECT_EQ(getOptionByName(o, String(L"CurrentLaserPower"), 0), 90);
         }},
        {"general accessors: no flag 8, no record, pointer and smart-pointer forms",
         [](TestOptions& o) {
             AttrContainer* p = &o;
             // 2^40 does not fit into 32 bits, so the value would come back changed if it passed
             // through an int.
             EXPECT_EQ(getAttrValue<std::uint64_t>(p, String(L"big"), 1ull << 40), 1ull << 40);
             EXPECT_EQ(setAttrValue<std::uint64_t>(p, String(L"big"), 3), 1ull << 40);
             EXPECT_FALSE(o.findAttribute(String(L"big"))->hasFlag(AttrFlag::NamedOption));
             EXPECT_TRUE(o.definitions.empty());
             // Wrapping the raw address works because the count lives in the object, which the
             // loop's own SmartPtr keeps alive; letting go of sp does not delete it.
             SmartPtr<TestOptions> sp(&o);
             EXPECT_EQ(getAttrValue<std::uint64_t>(sp, String(L"big"), 0), 3u);
             // A null container yields the default. The cast gives the null pointer a type from
             // which the overload can be chosen.
             EXPECT_EQ(getAttrValue<int>(static_cast<AttrContainer*>(nullptr), String(L"x"), 4), 4);
             // A form in between: it sets the named-option flag like the option accessors but
             // reports no definition.
             EXPECT_EQ(getCustomOptionValue(o, String(L"custom"), 2.0), 2.0);
             EXPECT_TRUE(o.findAttribute(String(L"custom"))->hasFlag(AttrFlag::NamedOption));
             EXPECT_TRUE(o.definitions.empty());
         }},
    };
    for (const Case& c : cases) {
        // Names the case in failure messages. A failed ASSERT leaves just that case's lambda, so
        // the remaining cases still run, each on a new container.
        SCOPED_TRACE(c.what);
        SmartPtr<TestOptions> o = makeOptions();
        c.run(*o);
    }
}

// Observes an attribute: counts notifications, may veto changes.
class Watcher : public Observer {
public:
    int changes = 0;
    bool veto = false;
    int changedNotify(Observer*, Observer*) override { return ++changes; }
    int toChangeNotify(Observer* changed, Observer*) override
    {
        // The refusal is the InfoFailed attached to the attribute; the return value is 0 whether
        // or not the change is vetoed.
        if (veto) changed->addNotifyInfo(SmartPtr<Vek_1_1::BaseNode>(new InfoFailed()));
        return 0;
    }
};

TEST(AttrSemantics, ListenersVetoAndCopies)
{
    SmartPtr<TestOptions> o = makeOptions();
    getOptionByName(*o, String(L"v"), 1);
    auto* a = o->findAttr<Attr<int>>(String(L"v"));
    Watcher w;
    a->addObserver(&w);
    int modified = 0;
    // Registered for all attributes, not just a, and it captures a local by reference. It has to
    // be removed by its id before the test ends, or later changes would call into a dead variable.
    const int id = Attribute::addModifiedListener([&](Attribute&, Observer*, void*) { ++modified; });

    a->setValue(1);  // same value: no modified listener, still notified
    EXPECT_EQ(modified, 0);
    EXPECT_EQ(w.changes, 1);
    a->setValue(2);
    EXPECT_EQ(modified, 1);
    EXPECT_EQ(w.changes, 2);

    a->removeObserver(&w);
    // Registered anew for change requests, so that toChangeNotify is asked before a value is
    // stored.
    a->addObserver(&w, ObserverKind::ChangeRequests);
    w.veto = true;
    // The watcher attaches its refusal, setValue returns false and the earlier 2 remains. The
    // accepted 4 below shows that an old refusal does not block later changes.
    EXPECT_FALSE(a->setValue(3));
    EXPECT_EQ(a->value(), 2);
    w.veto = false;
    EXPECT_TRUE(a->setValue(4));
    EXPECT_EQ(a->notifyInfoCount(), 0u);  // the proposal does not stay attached
    a->removeObserver(&w);
    Attribute::removeModifiedListener(id);

    // Copies: same type without notification, other types through text.
    Attr<int> same;
    same.addObserver(&w);
    const int before = w.changes;
    same.copyValueFrom(*a);
    EXPECT_EQ(same.value(), 4);
    EXPECT_EQ(w.changes, before);
    same.removeObserver(&w);
    Attr<double> other;
    other.setValue(2.75);
    Attr<String> text;
    text.copyValueFrom(other);
    EXPECT_EQ(text.value(), String(L"2.75"));
    // Both would print as 2.75, but equality also takes the attribute's type into account.
    EXPECT_FALSE(other.isEqual(text));
}

TEST(AttrSemantics, ZeroValueIsWrittenOnlyWithDefaults)
{
    Attr<int> a;
    for (bool defaults : {false, true}) {
        std::ostringstream out;
        WriteContext w(out, ModelFormat::Plain, defaults);
        // Leaving the zero out is not an error: writeTo returns 0 either way, and only the text
        // shows the difference.
        EXPECT_EQ(a.writeTo(w), 0);
        EXPECT_EQ(out.str().find("value") != std::string::npos, defaults);
    }
}

// Running an action on the command attribute calls changedNotify on the writing thread.
class ActionTarget : public Container {
public:
    std::atomic<int> calls{0};
    // Needs no lock: the worker writes it, and the test reads it after join.
    std::thread::id thread;
    int changedNotify(Observer* changed, Observer* info) override
    {
        // Other objects and other attributes can report here too, so both the type and the token
        // are checked before counting. The base class still gets the call afterwards.
        auto* a = dynamic_cast<Attribute*>(changed);
        if (a && a->token() == BaseToken::Command) {
            thread = std::this_thread::get_id();
            ++calls;
        }
        return Container::changedNotify(changed, info);
    }
};

TEST(AttrSemantics, CommandAttributeRunsChangedNotifySynchronously)
{
    SmartPtr<ActionTarget> t(new ActionTarget());
    t->init();
    std::thread worker([&] { t->executeAction(String(L"Kyr:SaveOptions")); });
    // Taken before join, which resets the thread object's id. A separate worker makes the check
    // meaningful: a call handed over to another thread would record a different id.
    const auto workerId = worker.get_id();
    worker.join();
    EXPECT_EQ(t->calls.load(), 1);
    EXPECT_EQ(t->thread, workerId);
    EXPECT_EQ(t->commandAttr()->value(), String(L"Kyr:SaveOptions"));
}

TEST(OptionAccessors, CreatingNamedOptionsWhileOthersReadIsSafe)
{
    SmartPtr<TestOptions> o = makeOptions();
    getOptionByName(*o, String(L"shared"), 1);
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            while (!stop) EXPECT_EQ(getOptionByName(*o, String(L"shared"), 0), 1);
        });
    std::vector<std::thread> creators;
    for (int c = 0; c < 2; ++c)
        creators.emplace_back([&] {
            // Both creators use the same 300 names, so they race to create the same option.
            // Whichever wins, the value is i.
            for (int i = 0; i < 300; ++i) getOptionByName(*o, String(L"opt") + Vek_1_1::toText(i), i);
        });
    // The creators are joined before stop is set, so the readers keep reading for as long as
    // options are being added.
    for (auto& t : creators) t.join();
    stop = true;
    for (auto& t : readers) t.join();
    // 300 options plus shared; a name created twice would raise the count. Below, the default of
    // -1 would reveal a lost option.
    EXPECT_EQ(o->customAttributeCount(), 301u);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(getOptionByName(*o, String(L"opt") + Vek_1_1::toText(i), -1), i);
}

} // namespace
