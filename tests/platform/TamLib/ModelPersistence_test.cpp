/*
 * Checks that object trees survive being written and read back in three text formats, and that bad
 * input is refused without changing the object read into. AllTypes declares an attribute for each
 * listed type code; filledNode gives them awkward values and sampleTree nests such nodes as
 * children and as a field. The write and read helpers go through in-memory streams, and expectSame
 * compares two trees node by node. The last tests cover merging, flags and the helpers that work
 * on real files.
 */
#include "TamLib/Models.h"
#include "TamLib/TreeObjects.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::Mat4d;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
using Vek_1_1::SVec2d;
using Vek_1_1::Vec3d;

namespace {

// A container class with one declared attribute of every type code.
class AllTypes : public Container {
public:
    static Vek_1_1::TamClass* Class()
    {
        // The class record is made on the first call and is shared from then on; its parent is the
        // Container record.
        static Vek_1_1::ClassCreator<AllTypes> record(String(L"TestAllTypes"), Container::Class());
        return &record;
    }
    const Vek_1_1::TamClass* getClassType() const override { return Class(); }
    static const AttrTable& attrTable()
    {
        // Tokens run from 5 to 23, and the nameless entry 24 marks the end. A new attribute goes
        // before that entry and moves the number returned by getLastAttrToken.
        static const AttrTable table({
            {5, String(L"i0"), AttrType::Int, 0},        {6, String(L"i5"), AttrType::Int32, 0},
            {7, String(L"u8"), AttrType::UInt8, 0},      {8, String(L"u32"), AttrType::UInt32, 0},
            {9, String(L"i64"), AttrType::Int64, 0},     {10, String(L"u64"), AttrType::UInt64, 0},
            {11, String(L"d"), AttrType::Double, 0},     {12, String(L"s"), AttrType::String, 0},
            {13, String(L"b"), AttrType::Bool, 0},       {14, String(L"v3"), AttrType::Vec3d, 0},
            {15, String(L"v2"), AttrType::SVec2d, 0},    {16, String(L"m"), AttrType::Mat4d, 0},
            {17, String(L"ld"), AttrType::DoubleList, 0}, {18, String(L"lv3"), AttrType::Vec3dList, 0},
            {19, String(L"lv2"), AttrType::SVec2dList, 0}, {20, String(L"li32"), AttrType::Int32List, 0},
            {21, String(L"li64"), AttrType::Int64List, 0}, {22, String(L"lm"), AttrType::Mat4dList, 0},
            {23, String(L"id"), AttrType::Uuid, 0},      {24, String(), AttrType::RunTime, AttrDefFlag::TableEnd},
        });
        return table;
    }
    void init(int createType = CreateType::Default, const AttrContainer* source = nullptr) override
    {
        // The base class creates its own attributes first; this table then adds the ones declared
        // here.
        Container::init(createType, source);
        createAttributes(attrTable(), createType, source);
    }
    // The last real attribute; the end marker 24 is not counted.
    std::uint32_t getLastAttrToken() const override { return 23; }
};
// Calls Class() during static initialisation, so the class is known by name before a test reads a
// file that mentions it. The pointer itself is not used.
[[maybe_unused]] const auto* kRegistered = AllTypes::Class();

template <class T>
void set(AttrContainer& c, const wchar_t* name, const T& v)
{
    // The lookup needs the exact value type: T must be the attribute's own type, or the result is
    // null. The assertion then leaves this helper only, and the caller goes on.
    auto* a = c.findAttr<Attr<T>>(String(name));
    ASSERT_NE(a, nullptr) << "attribute " << String(name);
    a->setValue(v);
}

Mat4d<double> someMatrix(double base)
{
    Mat4d<double> m;
    // The sixteen cells differ, so swapped rows and columns would be noticed; base 5 gives 5.0,
    // 5.1 and so on up to about 6.5.
    for (std::size_t i = 0; i < 16; ++i) m[i] = base + 0.1 * static_cast<double>(i);
    return m;
}

// `k` goes into the name, one number and one matrix, so nodes built with different values can be
// told apart.
SmartPtr<AllTypes> filledNode(double k)
{
    SmartPtr<AllTypes> n(new AllTypes());
    n->init();
    // Quotes, angle brackets and spaces in the name also occur as syntax in the tagged format, so
    // they have to be written in a form that reads back unchanged.
    n->setName(String(L"node \"quoted\" <tag> ") + Vek_1_1::toText(k));
    set(*n, L"i0", -7);
    set(*n, L"i5", 2147483647);
    // The type is spelled out because 255 alone would be taken as int and miss the unsigned char
    // attribute.
    set<unsigned char>(*n, L"u8", 255);
    // Above 2147483647, so it does not fit a signed 32-bit number. The damaged-input test searches
    // for these digits; change both together.
    set<unsigned int>(*n, L"u32", 4000000000u);
    set<std::int64_t>(*n, L"i64", -9000000000000000000LL);
    // Beyond the signed 64-bit maximum of about 9.2e18, so it survives only if read as unsigned.
    set<std::uint64_t>(*n, L"u64", 18000000000000000000ULL);
    set(*n, L"d", 0.1 + k);  // not exact in 8 digits
    set(*n, L"s", String(L"wide \u00e9\u4e2d\ttab\nline\\"));
    set(*n, L"b", true);
    set(*n, L"v3", Vec3d<double>(1e-300, -2.5, 1e300));
    set(*n, L"v2", SVec2d<double>(3.25, -0.0));
    set(*n, L"m", someMatrix(k));
    set(*n, L"ld", std::vector<double>{1.0 / 3.0, -4.0});
    set(*n, L"lv3", std::vector<Vec3d<double>>{{1, 2, 3}, {4, 5, 6}});
    set(*n, L"lv2", std::vector<SVec2d<double>>{{7, 8}});
    set(*n, L"li32", std::vector<std::int32_t>{-1, 0, 2147483647});
    set(*n, L"li64", std::vector<std::int64_t>{-5000000000LL});
    set(*n, L"lm", std::vector<Mat4d<double>>{someMatrix(2), Mat4d<double>::identity()});
    set(*n, L"id", Uuid::parse(String(L"0123abcd-4567-89ef-0123-456789abcdef")));
    // Run-time attributes of several types, one of them zero and one an empty text.
    n->addAttribute(SmartPtr<Attribute>(new CustAttr<double>()), String(L"rtZero"));
    auto* rt = new CustAttr<String>();
    rt->setValue(String(L""));
    // Gives one attribute a flag of its own, which the flag comparison in expectSame then has to
    // find again.
    rt->setFlags(AttrFlag::NamedOption);
    n->addAttribute(SmartPtr<Attribute>(rt), String(L"rtEmptyText"));
    auto* rtList = new CustAttr<std::vector<Vec3d<double>>>();
    rtList->setValue({{9, 9, 9}});
    n->addAttribute(SmartPtr<Attribute>(rtList), String(L"rt list"));
    return n;
}

SmartPtr<Object> sampleTree()
{
    SmartPtr<Object> root(new Container());
    root->init();
    root->setName(String(L"Project"));
    SmartPtr<AllTypes> a = filledNode(1);
    SmartPtr<AllTypes> b = filledNode(2);
    // The third node hangs below `b` as a named, flagged field and not as a child, so both kinds
    // of nesting occur at different depths.
    b->addField(filledNode(3), String(L"details"), FieldFlag::Reference);
    SmartPtr<Transform> t(new Transform());
    t->init();
    t->setName(String(L"pose"));
    t->setTrafoOut(someMatrix(5));
    a->addChild(b);
    root->addChild(a);
    root->addChild(t);
    return root;
}

// Attribute-by-attribute, field and child equality.
void expectSame(const AttrContainer& x, const AttrContainer& y, const std::string& path = "root")
{
    ASSERT_EQ(x.getClassType(), y.getClassType()) << path;
    std::vector<Attribute*> ax, ay;
    // Transient attributes are left out on both sides because they are not written, so a tree that
    // was read need not match in them.
    x.attributeVisitor([&](Attribute& a) { if (!a.hasFlag(AttrFlag::Transient)) ax.push_back(&a); return true; });
    y.attributeVisitor([&](Attribute& a) { if (!a.hasFlag(AttrFlag::Transient)) ay.push_back(&a); return true; });
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(ax.size(), ay.size()) << path;
    for (std::size_t i = 0; i < ax.size(); ++i) {
        EXPECT_EQ(ax[i]->name(), ay[i]->name()) << path;
        EXPECT_EQ(ax[i]->token(), ay[i]->token()) << path;
        EXPECT_EQ(ax[i]->typeCode(), ay[i]->typeCode()) << path << " " << ax[i]->name();
        EXPECT_EQ(ax[i]->flags(), ay[i]->flags()) << path << " " << ax[i]->name();
        EXPECT_TRUE(ax[i]->isEqual(*ay[i])) << path << " " << ax[i]->name() << ": " << ax[i]->getValueAsString()
                                            << " vs " << ay[i]->getValueAsString();
    }
    const auto fx = x.fields(), fy = y.fields();
    ASSERT_EQ(fx.size(), fy.size()) << path;
    for (std::size_t i = 0; i < fx.size(); ++i) {
        EXPECT_EQ(fx[i].name, fy[i].name);
        EXPECT_EQ(fx[i].flags, fy[i].flags);
        // Fields are compared by recursion, and the path grows with them, so a failure names its
        // node, as in "root/details".
        expectSame(*fx[i].container, *fy[i].container, path + "/" + fx[i].name.stringAnsi());
    }
    auto* ox = dynamic_cast<const Object*>(&x);
    auto* oy = dynamic_cast<const Object*>(&y);
    // A field may hold a plain AttrContainer, which has no children to compare. `oy` needs no
    // check of its own because the class types were found equal above.
    if (!ox) return;
    const auto cx = ox->children(), cy = oy->children();
    ASSERT_EQ(cx.size(), cy.size()) << path;
    for (std::size_t i = 0; i < cx.size(); ++i) expectSame(*cx[i], *cy[i], path + "/" + cx[i]->getName().stringAnsi());
}

std::string write(const AttrContainer& c, ModelFormat::Format f)
{
    std::ostringstream out;
    WriteContext w(out, f);
    EXPECT_EQ(c.writeTo(w), 0);
    return out.str();
}

int read(AttrContainer& c, const std::string& text, ModelFormat::Format f, std::string* message = nullptr)
{
    std::istringstream in(text);
    // The name given here is what error messages start with; the tests below look for
    // "project.tcf:".
    ReadContext r(in, f, String(L"project.tcf"));
    const int result = c.readFrom(r);
    if (message) *message = r.errorMessage();
    return result;
}

class PersistenceByFormat : public ::testing::TestWithParam<ModelFormat::Format> {};

TEST_P(PersistenceByFormat, TreeOfEveryTypeCodeRoundTrips)
{
    SmartPtr<Object> tree = sampleTree();
    const std::string text = write(*tree, GetParam());
    SmartPtr<Object> back(new Container());
    back->init();
    std::string message;
    ASSERT_EQ(read(*back, text, GetParam(), &message), 0) << message << "\n" << text;
    expectSame(*tree, *back);
    // Writing the result again must give the same text, which also catches differences in order or
    // number formatting.
    EXPECT_EQ(write(*back, GetParam()), text);  // stable
}

TEST_P(PersistenceByFormat, DamagedInputIsRejectedAndChangesNothing)
{
    const std::string text = write(*sampleTree(), GetParam());
    SmartPtr<Object> target(new Container());
    target->init();
    target->setName(String(L"untouched"));
    // The written text serves as a snapshot of the target, compared again after each failed read.
    const std::string before = write(*target, GetParam());

    std::vector<std::string> damaged;
    // Cuts the text after a third, after half and just three characters before the end, where
    // nearly everything has already been read.
    for (std::size_t cut : {text.size() / 3, text.size() / 2, text.size() - 3}) damaged.push_back(text.substr(0, cut));
    std::string badNumber = text;
    // The digits must occur in each format: if find() had no match, replace() would throw
    // std::out_of_range.
    badNumber.replace(badNumber.find("4000000000"), 10, "4x00000000");
    damaged.push_back(badNumber);
    std::string badType = text;
    // The number after A is the type code. Turning 9 into 10 declares the double attribute `d` as
    // text, against the class table.
    badType.replace(badType.find("A 9 \"d\"") , 7, "A 10 \"d\"");
    damaged.push_back(badType);
    std::string badClass = text;
    // Both names have 12 letters, so the text around them keeps its position and only the class
    // lookup can fail.
    badClass.replace(badClass.find("TestAllTypes"), 12, "NoSuchClass0");
    damaged.push_back(badClass);

    for (const std::string& input : damaged) {
        std::string message;
        const int result = read(*target, input, GetParam(), &message);
        EXPECT_NE(result, 0) << input;
        // rfind with position 0 matches only at the start, so the message has to begin with the
        // file name.
        EXPECT_EQ(message.rfind("project.tcf:", 0), 0u) << message;
        EXPECT_EQ(write(*target, GetParam()), before) << message;
    }
}

// A chain of containers `depth` levels below the top one, alternating children and fields.
SmartPtr<Object> chain(int depth)
{
    SmartPtr<Object> top(new Container());
    top->init();
    Object* last = top.get();
    // Odd levels become children and even levels fields: depth 3 gives a child, then field "f2",
    // then another child. Both kinds therefore count towards the depth limit.
    for (int level = 1; level <= depth; ++level) {
        SmartPtr<Object> next(new Container());
        next->init();
        if (level % 2)
            last->addChild(next);
        else
            last->addField(next, String::format(L"f%d", level));
        // A raw pointer is enough, since the parent already holds a reference to the new node.
        last = next.get();
    }
    return top;
}

TEST_P(PersistenceByFormat, NestingDeeperThanTheLimitIsRefusedWithFileAndLine)
{
    // The limit itself is still accepted; the chain one level deeper, further down, is the first
    // to be refused.
    SmartPtr<Object> deepest = chain(ReadContext::kMaxDepth);
    const std::string text = write(*deepest, GetParam());
    SmartPtr<Object> back(new Container());
    back->init();
    std::string message;
    ASSERT_EQ(read(*back, text, GetParam(), &message), 0) << message;
    EXPECT_EQ(write(*back, GetParam()), text);

    SmartPtr<Object> target(new Container());
    target->init();
    const std::string before = write(*target, GetParam());
    EXPECT_EQ(read(*target, write(*chain(ReadContext::kMaxDepth + 1), GetParam()), GetParam(), &message),
              IOMessages::Malformed);
    // The limit is written out here while the rest of the test uses kMaxDepth, so a change to it
    // means checking this text too.
    EXPECT_NE(message.find("objects nested deeper than 256 levels"), std::string::npos) << message;
    // Every level starts a line of its own, so the error is past line 256.
    ASSERT_EQ(message.rfind("project.tcf:", 0), 0u) << message;
    // stoi reads the digits right after the file name and stops at the next character that is not
    // a digit.
    EXPECT_GT(std::stoi(message.substr(std::string("project.tcf:").size())), ReadContext::kMaxDepth) << message;
    EXPECT_EQ(write(*target, GetParam()), before);
}

INSTANTIATE_TEST_SUITE_P(Formats, PersistenceByFormat,
                         ::testing::Values(ModelFormat::Plain, ModelFormat::Compact, ModelFormat::Tagged));

TEST(Persistence, ReadingMergesIntoAnExistingObjectAndRefusesTypeChanges)
{
    SmartPtr<Container> options(new Container());
    options->init();
    options->addAttribute(SmartPtr<Attribute>(new CustAttr<int>()), String(L"kept"));
    SmartPtr<Container> file(new Container());
    file->init();
    auto* v = new CustAttr<double>();
    v->setValue(2.5);
    file->addAttribute(SmartPtr<Attribute>(v), String(L"fromFile"));
    const std::string text = write(*file, ModelFormat::Tagged);
    ASSERT_EQ(read(*options, text, ModelFormat::Tagged), 0);
    // The file does not mention "kept", and reading leaves such attributes in place.
    EXPECT_NE(options->findAttribute(String(L"kept")), nullptr);
    ASSERT_NE(options->findAttr<Attr<double>>(String(L"fromFile")), nullptr);
    EXPECT_EQ(options->findAttr<Attr<double>>(String(L"fromFile"))->value(), 2.5);

    SmartPtr<Container> clash(new Container());
    clash->init();
    // Same name as in the file but holding text, so the double that is read cannot go into it and
    // the read fails with WrongType.
    clash->addAttribute(SmartPtr<Attribute>(new CustAttr<String>()), String(L"fromFile"));
    std::string message;
    EXPECT_EQ(read(*clash, text, ModelFormat::Tagged, &message), IOMessages::WrongType);
    EXPECT_NE(message.find("fromFile"), std::string::npos);
}

TEST(Persistence, FlagsReadCannotMakeAnAttributeTransient)
{
    // A file that marks an attribute transient (flag 2), which no writer does:
    // the attribute stays one that is written, so the next save keeps it.
    const std::string text = "\n<O Container>\n<A 10 \"name\" 2><value> \"kept\" </value></A>"
                             "\n<A 9 \"extra\" 3><value> 1.5 </value></A>\n</O>";
    SmartPtr<Container> c(new Container());
    c->init();
    std::string message;
    ASSERT_EQ(read(*c, text, ModelFormat::Tagged, &message), 0) << message;
    const std::string written = write(*c, ModelFormat::Tagged);
    EXPECT_NE(written.find("\"kept\""), std::string::npos) << written;
    // Flags 3 are 1 + 2: the transient bit 2 is dropped on reading, and 1 is written back.
    EXPECT_NE(written.find("\"extra\" 1>"), std::string::npos) << written;  // the other flags are kept
}

TEST(Persistence, FileHelpersNameTheFileAndLeaveNoPartialFile)
{
    // The process id in the directory name keeps runs at the same time apart.
    const auto dir = std::filesystem::temp_directory_path() / ("kyr_model_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "tree.tcf";
    SmartPtr<Object> tree = sampleTree();
    ASSERT_EQ(writeModelFile(*tree, path, ModelFormat::Tagged), 0);
    // After a successful write no file with the added ".tmp" ending may remain beside the target.
    EXPECT_FALSE(std::filesystem::exists(path.string() + ".tmp"));
    SmartPtr<Object> back(new Container());
    back->init();
    ASSERT_EQ(readModelFile(*back, path, ModelFormat::Tagged), 0);
    expectSame(*tree, *back);

    std::string message;
    // A missing file has its own result code, and the message has to name the path that could not
    // be opened.
    EXPECT_EQ(readModelFile(*back, dir / "missing.tcf", ModelFormat::Tagged, &message), IOMessages::CannotOpenRead);
    EXPECT_NE(message.find("missing.tcf"), std::string::npos);
    std::filesystem::remove_all(dir);
}

} // namespace
