/*
 * Checks the image triple that KyrObjectFactory gives for a tree object against a table of class
 * names and flag values. A plain Tam::ObjectFactory is asked alongside it and supplies the
 * expected value wherever the host's own answer should stand. Objects are created by class name,
 * so the names must be registered before the first one is made. Each table row then becomes an
 * object with a `flags` attribute, which is handed to the factory.
 */
#include "src/Plugin/KyrObjectFactory.h"

#include "TamLib/Attr.h"
#include "TamLib/TreeObjects.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Stand-ins of the tree classes the factory knows by name, registered only
// when the real classes are not part of this program.
#define TEST_TREE_CLASS(Type, Base)                                                       \
    class Type : public Base {                                                            \
    public:                                                                               \
        static Vek_1_1::TamClass* Class()                                                 \
        {                                                                                 \
            static Vek_1_1::ClassCreator<Type> record(String(L"" #Type), Base::Class()); \
            return &record;                                                               \
        }                                                                                 \
        const Vek_1_1::TamClass* getClassType() const override { return Class(); }       \
    };
namespace fixture {
// The record carries the bare name `Sequence`, since #Type spells just the macro argument. It is a
// function static, so it does not exist until Class() is first called.
TEST_TREE_CLASS(Sequence, Tam::Transform)
TEST_TREE_CLASS(SequenceScan, Tam::PtSetObject)
TEST_TREE_CLASS(Frame, Tam::PtSetObject)
} // namespace fixture

// May run before each object: a name that is already found is left alone, so a real class never
// gets a second record beside it.
void registerTreeClasses()
{
    // Called for its side effect; the returned record is dropped.
    Tam::Container::Class();
    if (!Vek_1_1::TamClass::find(L"Sequence")) fixture::Sequence::Class();
    if (!Vek_1_1::TamClass::find(L"SequenceScan")) fixture::SequenceScan::Class();
    if (!Vek_1_1::TamClass::find(L"Frame")) fixture::Frame::Class();
}

// Returns null, after recording a failure, when the class name creates nothing, so the caller has
// to check.
SmartPtr<Tam::Object> makeObject(const wchar_t* className, std::uint32_t flags)
{
    registerTreeClasses();
    SmartPtr<Tam::Object> object = Tam::AttrContainer::createByClassName(String(className)).cast<Tam::Object>();
    EXPECT_NE(object, nullptr) << String(className);
    if (!object) return object;
    // Written as unsigned decimal, so 0xFFFFFFFF becomes 4294967295 and not -1.
    const String text = String::format(L"%u", flags);
    // An object that already has `flags` just takes the value. Otherwise the attribute is added
    // first and then looked up again by name; the comma keeps that order within the single else
    // statement.
    if (Tam::Attribute* a = object->findAttribute(L"flags"))
        a->setValueFromString(text, nullptr, nullptr);
    else
        object->addAttribute(SmartPtr<Tam::Attribute>(new Tam::CustAttr<std::uint32_t>()), L"flags"),
            object->findAttribute(L"flags")->setValueFromString(text, nullptr, nullptr);
    return object;
}

} // namespace

TEST(KyrObjectFactory, ImageDescriptionsFollowClassAndFlags)
{
    const KyrObjectFactory factory;
    const Tam::ObjectFactory host;
    // Asked from the host instead of written as numbers, so the table follows the host's defaults.
    const int hostImage = host.getImageDesc(nullptr).x;
    const int hostOverlay = host.getImageDesc(nullptr).y;
    struct Case {
        const wchar_t* cls;
        std::uint32_t flags;
        int image;
        int overlay;
    };
    // The deciding order is not numeric: 0x40000 with 0x20000 gives 60, while the larger 0x400000
    // with 0x20000 gives 59. For frames, 0x20 alone gives overlay -1 but turns the 12 of 0x1000
    // into 11.
    const Case cases[] = {
        // Sequences: the first processing bit in the order of the steps decides.
        {L"Sequence", 0x10000 | 0x100000, 62, hostOverlay},
        {L"Sequence", 0x10000 | 0x80000, 61, hostOverlay},
        {L"Sequence", 0x40000 | 0x20000, 60, hostOverlay},
        {L"Sequence", 0x400000 | 0x20000, 59, hostOverlay},
        {L"Sequence", 0x20000 | 0x1000, 58, 15},
        {L"Sequence", 0x20000, 58, hostOverlay},
        {L"Sequence", 0x10000, 57, 14},
        {L"Sequence", 0x10000 | 0x2000, 57, 15},
        {L"Sequence", 0, 56, hostOverlay},
        {L"Sequence", 0x1000, 56, 15},
        {L"SequenceScan", 0xFFFFFFFF, hostImage, 12},
        // Frames: overlap, scan kind and key frame.
        {L"Frame", 0x1000 | 0x20, hostImage, 11},
        {L"Frame", 0x1000, hostImage, 12},
        {L"Frame", 0x1000 | 0x100, hostImage, 12},
        {L"Frame", 0x200 | 0x20, hostImage, 13},
        {L"Frame", 0x800, hostImage, 14},
        {L"Frame", 0x20, hostImage, -1},
        {L"Frame", 0, hostImage, -1},
        {L"Container", 0x10000, -1, hostOverlay},
    };
    for (const Case& c : cases) {
        const auto object = makeObject(c.cls, c.flags);
        ASSERT_NE(object, nullptr);
        const auto desc = factory.getImageDesc(object.get());
        EXPECT_EQ(desc.x, c.image) << String(c.cls) << " flags 0x" << std::hex << c.flags;
        EXPECT_EQ(desc.y, c.overlay) << String(c.cls) << " flags 0x" << std::hex << c.flags;
        // The third component must come through from the host unchanged.
        EXPECT_EQ(desc.z, host.getImageDesc(object.get()).z);
    }
    EXPECT_EQ(factory.getImageDesc(nullptr), host.getImageDesc(nullptr));
}
