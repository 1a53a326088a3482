/*
 * Exercises the option object against a registry file and a settings file that belong to one test:
 * defaults, copies, loading, saving, refused values and reads from several threads. The fixture
 * points two environment variables at a new folder; after that fresh() builds an object, and
 * executeAction with a command text moves values between it and the two stores. Tests usually save
 * from one object and load into a second, so that a value found there must have come through the
 * store. The log and the application interface are process-wide, so the fixture resets them around
 * each test.
 */
#include "src/Base/Options.h"

#include "KyrFile/KyrFile.h"
#include "TamBase/RegKeys.h"
#include "TamLib/AppInterface.h"
#include "TamLib/Models.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <fstream>
#include <sstream>
#include <thread>
#include <variant>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;
namespace fs = std::filesystem;

namespace {

// A private registry file and data folder per test.
class OptionsTest : public ::testing::Test {
protected:
    // Runs before each test body, and the environment has to be set before any object touches a
    // store.
    void SetUp() override
    {
        // mkdtemp writes the generated name over the X characters, so this must be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/kyr-options-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        ::setenv("KYR_REGISTRY_FILE", (m_dir / "registry.ini").c_str(), 1);
        ::setenv("KYR_DATA_HOME", (m_dir / "data").c_str(), 1);
        fs::create_directories(m_dir / "data");
        // Replaces whatever mode the umask left, so the folder is the same for its owner on every
        // machine and only the file modes a test sets differ.
        fs::permissions(m_dir / "data", fs::perms::owner_all, fs::perm_options::replace);
        // The log outlives a test; lines from an earlier one could otherwise satisfy logged().
        Models::clearLog();
    }
    void TearDown() override
    {
        // Models is one instance for the process. An interface left installed would hand its
        // projectsFolder to objects created in later tests.
        Models::instance().setAppInterface({});
        ::unsetenv("KYR_REGISTRY_FILE");
        ::unsetenv("KYR_DATA_HOME");
        // Recursive, because a test may leave a folder at the settings file's path as well as
        // ordinary files.
        fs::remove_all(m_dir);
    }

    // Creates the object and runs init(), which the tests rely on for the defaults and a new id.
    // Nothing is loaded from either store until a load command is executed.
    static SmartPtr<Options> fresh()
    {
        SmartPtr<Options> o(new Options);
        o->init();
        return o;
    }
    // The file that kSaveToFile writes and kLoadFromFile reads, given the KYR_DATA_HOME set in
    // SetUp.
    fs::path settingsFile() const { return m_dir / "data" / "settings.tcf"; }
    // Wraps the entries in the header and closing tag of a complete file, so that a test supplies
    // only the <A ...> elements. The temporary stream is closed at the end of its statement,
    // before the mode is set. The mode replaces the old one entirely, whatever the umask gave.
    void writeSettings(const std::string& body, fs::perms perms = fs::perms::owner_read | fs::perms::owner_write)
    {
        std::ofstream(settingsFile()) << "KyrFile 2 \n<O Options>\n" << body << "</O>\n";
        fs::permissions(settingsFile(), perms, fs::perm_options::replace);
    }
    // The level must match exactly, the text only in part. In these tests level 1 carries failures
    // of a whole load or save, and level 5 the refusal of a single value.
    static bool logged(int level, const std::string& part)
    {
        for (const LogLine& l : Models::logLines())
            if (l.level == level && l.text.stringAnsi().find(part) != std::string::npos) return true;
        return false;
    }

    // Root of everything a test writes; removed in TearDown.
    fs::path m_dir;
};

using Value = std::variant<int, double, bool, const wchar_t*>;

// One declared option as the test expects it. Type and flags are compared with the attribute's
// definition, and the alternative held in value selects the C++ type the attribute must have.
struct Row {
    std::uint32_t token;
    const char* name;
    std::uint32_t type;
    std::uint32_t flags;
    Value value;  // ignored for id and projectsLocation
};

// The declared options with their documented defaults.
const Row kDefaults[] = {
    {5, "id", 46, 16, 0},
    {6, "UIStyle", 10, 16, L"KyrCmd:TolvaneUI"},
    {7, "filterMaxDistance", 9, 16, 5.0},
    {8, "filterRangeMin", 9, 16, 0.1},
    {9, "filterRangeMax", 9, 16, 50.0},
    {10, "filterRangeDef", 9, 16, 5.0},
    {11, "filterRangeStep", 9, 16, 0.1},
    {12, "processReplay", 11, 16, true},
    {13, "processMarker", 11, 16, false},
    {14, "processCoarse", 11, 16, true},
    {15, "processColor", 11, 16, true},
    {16, "processStray", 11, 16, true},
    {17, "processCloud", 11, 16, true},
    {18, "FollowCamera", 11, 16, true},
    {19, "loopMarkerDetection", 11, 16, false},
    {20, "loopInitMode", 5, 16, 0},
    {21, "interpolateSparse", 5, 16, 0},
    {22, "scanColor", 5, 16, 1040},
    {23, "bundleMaxIt", 5, 32, 100},
    {24, "bundleLoopMaxIt", 5, 32, 400},
    {25, "trackingMaxFeatures", 5, 32, 200},
    {26, "trackingMinFeatures", 5, 32, 60},
    {27, "trackingFeatureQualityLevel", 9, 32, 0.25},
    {28, "trackingFeatureQualityLevelInit", 9, 32, 0.01},
    {29, "trackingMinAnchors", 5, 32, 30},
    {30, "trackingMinAge3d", 9, 32, 20.0},
    {31, "trackingMaxTrackError", 9, 32, 17.0},
    {32, "trackingBackwardsCheckDist", 9, 32, 0.3},
    {33, "trackingMaxFps", 9, 32, 10.0},
    {34, "trackingMaxSpeed", 9, 32, 0.5},
    {35, "trackingMinMatches", 5, 32, 30},
    {36, "trackingMinGoodMatches", 5, 32, 10},
    {37, "trackingMaxIndexDist", 5, 32, 10},
    {38, "trackingMinInit2DPoints", 5, 32, 60},
    {39, "trackingMinInit3DPoints", 5, 32, 30},
    {40, "trackingEnhancement", 5, 32, 81005},
    {41, "trackingKLTWinSize", 5, 32, 27},
    {42, "trackingKLTPyramids", 5, 32, 4},
    {43, "trackingKeysAdjust", 5, 32, 4},
    {44, "trackingKeysMaxIt", 5, 32, 100},
    {45, "trackingWindowLayout", 5, 32, 0},
    {46, "trackingWindowLayoutLive", 5, 16, 3},
    {47, "trackingWindowLayoutFile", 5, 16, 2},
    {48, "trackingFlashMode", 5, 16, 0},
    {49, "filterCriticalColor", 5, 32, 5},
    {50, "filterCropFrame", 5, 32, 20},
    {51, "sequenceName", 10, 32, L"Scan"},
    {52, "ratioWidth3dView", 9, 16, 0.33},
    {53, "saveToSDCARD", 11, 16, true},
    {54, "projectsLocation", 10, 16, L""},
    {55, "projectsBaseName", 10, 16, L"Orvandine"},
    {56, "calibrationPlateNumber", 5, 16, 0},
};

// The cast demands exactly Attr<T>, so an int option read as a double fails instead of converting.
// The failure is not fatal: T{} is returned and the caller goes on to its next check.
template <class T>
T valueOf(const AttrContainer& c, std::uint32_t token)
{
    const auto* a = dynamic_cast<const Attr<T>*>(c.getAttribute(token));
    EXPECT_NE(a, nullptr) << "token " << token << " is not of the expected type";
    return a ? a->value() : T{};
}

// Checks each row from both sides, token to name and name to token, so a swapped pair of options
// cannot pass.
TEST_F(OptionsTest, FreshObjectHoldsEveryDeclaredDefault)
{
    const SmartPtr<Options> o = fresh();
    // Tokens 5 to 56 make 52 rows. A row lost from the table would otherwise just go unchecked.
    ASSERT_EQ(std::size(kDefaults), 52u);
    for (const Row& r : kDefaults) {
        SCOPED_TRACE(r.name);
        ASSERT_NE(o->getAttribute(r.token), nullptr);
        EXPECT_EQ(o->getAttribute(r.token)->name(), String(r.name));
        EXPECT_EQ(o->getAttrToken(String(r.name)), r.token);
        const AttrDefinition* d = o->getAttrDefinition(r.token);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->type, r.type);
        EXPECT_EQ(d->flags, r.flags);
        // Each object gets its own id, so the 0 in the table stands for nothing; the name, type
        // and flags above are still compared.
        if (r.token == 5) continue;
        // Just one of these four lines applies to a row, the one for the alternative its value
        // holds.
        if (auto* i = std::get_if<int>(&r.value)) { EXPECT_EQ(valueOf<int>(*o, r.token), *i); }
        if (auto* v = std::get_if<double>(&r.value)) { EXPECT_EQ(valueOf<double>(*o, r.token), *v); }
        if (auto* b = std::get_if<bool>(&r.value)) { EXPECT_EQ(valueOf<bool>(*o, r.token), *b); }
        if (auto* s = std::get_if<const wchar_t*>(&r.value)) { EXPECT_EQ(valueOf<String>(*o, r.token), String(*s)); }
    }
    // Token 57 lies just past the last declared option. The table may end there or give a nameless
    // row; either way no further declared option hides behind the 52.
    const AttrDefinition* end = Options::attrTable().row(57);
    EXPECT_TRUE(end == nullptr || (end->type == 54 && end->flags == 1 && end->name.isNull()));
    EXPECT_EQ(o->getLastAttrToken(), 56u);
    EXPECT_EQ(o->getName(), String(L"Options"));
    EXPECT_EQ(o->customAttributeCount(), 0u);

    // The getters answer the same values.
    EXPECT_EQ(o->trackingMaxFeatures(), 200);
    EXPECT_EQ(o->trackingFeatureQualityLevelInit(), 0.01);
    EXPECT_EQ(o->sequenceName(), String(L"Scan"));
    EXPECT_TRUE(o->processReplay());
    EXPECT_FALSE(o->id().empty());
    EXPECT_NE(o->id(), fresh()->id());
}

// Builds a new object at each step, so it shows what an object created after a change of the
// host's setting answers, and says nothing about objects that already exist.
TEST_F(OptionsTest, ProjectsLocationComesFromTheHost)
{
    EXPECT_EQ(fresh()->projectsLocation(), String(L""));  // no application interface

    SmartPtr<AppInterface> app(new AppInterface);
    app->init();
    Models::instance().setAppInterface(app);
    EXPECT_EQ(fresh()->projectsLocation(), String(L""));  // the host's setting is empty

    setAttrValue<String>(*app, L"projectsFolder", String(L"/home/u/Projects"));
    EXPECT_EQ(fresh()->projectsLocation(), String(L"/home/u/Projects"));
}

// A Copy takes over values, id and named options; a NoSource duplicate starts again from the
// defaults with an id of its own.
TEST_F(OptionsTest, SettersAndDuplicates)
{
    const SmartPtr<Options> o = fresh();
    o->trackingMaxFeatures(321);
    o->UIStyle(String(L"KyrCmd:QuarnUI"));
    o->ratioWidth3dView(0.5);
    // The first read creates the named option with the given default, here 2.
    getOptionByName<int>(*o, L"BlobRepeat", 2);

    const SmartPtr<Options> copy = o->duplicate(CreateType::Copy).cast<Options>();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->trackingMaxFeatures(), 321);
    EXPECT_EQ(copy->UIStyle(), String(L"KyrCmd:QuarnUI"));
    EXPECT_EQ(copy->id(), o->id());
    // The default passed here is 9, so the answer 2 can only come from the copied option.
    EXPECT_EQ(getOptionByName<int>(*copy, L"BlobRepeat", 9), 2);
    // Still one after the read above, which found the copied option and did not add a second
    // definition.
    EXPECT_EQ(copy->namedOptionDefinitionCount(), 1u);

    const SmartPtr<Options> blank = o->duplicate(CreateType::NoSource).cast<Options>();
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->trackingMaxFeatures(), 200);
    EXPECT_NE(blank->id(), o->id());
    EXPECT_EQ(blank->customAttributeCount(), 0u);
}

// Named options live in the object beside the declared ones, but saving to the registry leaves
// them out. Loading into a second object therefore restores the declared values, the id included,
// and creates no custom attribute.
TEST_F(OptionsTest, RegistryHoldsDeclaredOptionsOnly)
{
    const SmartPtr<Options> o = fresh();
    o->trackingMaxFeatures(250);
    // Reading is enough to create these two; without them the checks for absent names would prove
    // nothing.
    getOptionByName<bool>(*o, L"SaveOptions", false);
    getOptionByName<String>(*o, L"ProgressFont", String(L"Arial"));
    o->executeAction(Options::kSaveOptions);

    const auto stored = RegKeys(Options::kRegistryKey).values();
    EXPECT_EQ(stored.count(String(L"SaveOptions")), 0u);
    EXPECT_EQ(stored.count(String(L"ProgressFont")), 0u);
    EXPECT_EQ(stored.count(String(L"command")), 0u);  // action texts are not settings
    for (const Row& r : kDefaults) EXPECT_EQ(stored.count(String(r.name)), 1u) << r.name;
    EXPECT_EQ(stored.at(String(L"trackingMaxFeatures")), String(L"250"));

    const SmartPtr<Options> loaded = fresh();
    loaded->executeAction(Options::kLoadOptions);
    EXPECT_EQ(loaded->trackingMaxFeatures(), 250);
    EXPECT_EQ(loaded->id(), o->id());
    EXPECT_EQ(loaded->customAttributeCount(), 0u);
}

// A load reports 3 when any stored text is refused but still applies the others:
// trackingMinFeatures becomes 61 while bundleMaxIt keeps 100.
TEST_F(OptionsTest, RegistryCommandResults)
{
    RegKeys(Options::kRegistryKey).setValue(L"bundleMaxIt", L"not a number");
    RegKeys(Options::kRegistryKey).setValue(L"trackingMinFeatures", L"61");
    const SmartPtr<Options> o = fresh();
    // The command attribute is set and notified by hand because the test needs the return value of
    // changedNotify; other tests go through executeAction.
    Attr<String>* command = o->commandAttr();
    command->assign(Options::kLoadOptions);
    EXPECT_EQ(o->changedNotify(command, nullptr), 3);  // a stored text that does not convert
    EXPECT_EQ(o->trackingMinFeatures(), 61);
    EXPECT_EQ(o->bundleMaxIt(), 100);

    command->assign(Options::kSaveOptions);
    EXPECT_EQ(o->changedNotify(command, nullptr), 0);

    // Any other text: only the normal notification, nothing is written.
    fs::remove(m_dir / "registry.ini");
    // The registry file was removed just before, so its return would reveal a write.
    o->executeAction(L"Kyr:SomethingElse");
    EXPECT_FALSE(fs::exists(m_dir / "registry.ini"));
    EXPECT_FALSE(fs::exists(settingsFile()));
}

// The text of a command can itself be found in a store. Loading must not take it over, or reading
// a store would start another action, such as a save.
TEST_F(OptionsTest, StoredActionTextsRunNothing)
{
    // Were this text executed on load, the settings file would appear.
    RegKeys(Options::kRegistryKey).setValue(L"command", Options::kSaveToFile);
    const SmartPtr<Options> o = fresh();
    o->executeAction(Options::kLoadOptions);
    EXPECT_FALSE(fs::exists(settingsFile()));

    // setValue created the registry file above. It has to go first, since its reappearance is the
    // sign that the stored "Kyr:SaveOptions" ran.
    fs::remove(m_dir / "registry.ini");
    writeSettings("<A 10 \"command\" 0>\n<value> \"Kyr:SaveOptions\" </value>\n</A>\n");
    o->executeAction(Options::kLoadFromFile);
    EXPECT_FALSE(fs::exists(m_dir / "registry.ini"));
    // The attribute still holds the command that started the load, not the text from the file.
    EXPECT_EQ(o->commandAttr()->value(), String(Options::kLoadFromFile));
}

// Unlike the registry, the settings file carries named options too. The reads after loading pass
// defaults that differ from the saved values (9.0 against 1.5, false against true), so a lost
// option would show.
TEST_F(OptionsTest, SettingsFileHoldsDeclaredAndNamedOptions)
{
    const SmartPtr<Options> o = fresh();
    o->trackingMaxFeatures(240);
    EXPECT_TRUE(getOptionByName<bool>(*o, L"SaveOptions", true));
    getOptionByName<double>(*o, L"BlobDist", 1.5);
    o->executeAction(Options::kSaveToFile);
    ASSERT_TRUE(fs::exists(settingsFile()));

    const SmartPtr<Options> loaded = fresh();
    loaded->executeAction(Options::kLoadFromFile);
    EXPECT_EQ(loaded->trackingMaxFeatures(), 240);
    EXPECT_EQ(loaded->id(), o->id());
    EXPECT_EQ(getOptionByName<double>(*loaded, L"BlobDist", 9.0), 1.5);
    EXPECT_TRUE(getOptionByName<bool>(*loaded, L"SaveOptions", false));

    // Named options read from the file stay named options: out of the registry.
    Attribute* blob = loaded->findAttribute(L"BlobDist");
    ASSERT_NE(blob, nullptr);
    EXPECT_TRUE(blob->hasFlag(AttrFlag::NamedOption));
    const AttrDefinition* d = loaded->getAttrDefinition(blob->token());
    ASSERT_NE(d, nullptr);
    // The definition of a named option has type 54 whatever its value is; the double is known only
    // by the attribute itself.
    EXPECT_EQ(d->type, 54u);
    EXPECT_EQ(d->flags, 32u);
    // Loading must mark the option as named, because the registry save leaves it out on that
    // ground.
    loaded->executeAction(Options::kSaveOptions);
    EXPECT_EQ(RegKeys(Options::kRegistryKey).values().count(String(L"BlobDist")), 0u);
}

// Loading changes only the keys present in the file and fits each value to the type the option
// already has.
TEST_F(OptionsTest, SettingsFileMergesKeysAndConvertsTypes)
{
    // The number after <A is the type code of the stored value, as in kDefaults: 5 int, 9 double,
    // 10 text. Here the codes differ on purpose from those of the declared options.
    writeSettings("<A 10 \"trackingMaxFeatures\" 0>\n<value> \"250\" </value>\n</A>\n"
                  "<A 9 \"scanColor\" 0>\n<value> 7 </value>\n</A>\n"
                  "<A 10 \"filterCropFrame\" 0>\n<value> \"wide\" </value>\n</A>\n"
                  "<A 9 \"BlobDist\" 0>\n<value> 2.25 </value>\n</A>\n"
                  "<A 9 \"unknownKey\" 0>\n<value> 3.5 </value>\n</A>\n");
    const SmartPtr<Options> o = fresh();
    o->ratioWidth3dView(0.4);  // not in the file: stays
    o->executeAction(Options::kLoadFromFile);

    EXPECT_EQ(o->trackingMaxFeatures(), 250);  // String "250" into an int
    EXPECT_EQ(o->scanColor(), 7);              // double 7 into an int
    EXPECT_EQ(o->filterCropFrame(), 20);       // a text that is no number keeps the value
    EXPECT_EQ(o->ratioWidth3dView(), 0.4);
    // Token 25 is trackingMaxFeatures. The file offered a text (10), yet the attribute remains an
    // int (5).
    EXPECT_EQ(o->getAttribute(25)->typeCode(), 5u);  // the declared type is kept

    // A named option the plug-in reads by key joins as a named option; a key nothing reads is refused.
    Attribute* named = o->findAttribute(L"BlobDist");
    ASSERT_NE(named, nullptr);
    // No attribute existed for this key, so it takes the type given in the file.
    EXPECT_EQ(named->typeCode(), 9u);
    // Tokens up to 56 belong to the declared options; named ones come after them.
    EXPECT_GT(named->token(), 56u);
    const AttrDefinition* d = o->getAttrDefinition(named->token());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->name, String(L"BlobDist"));
    EXPECT_EQ(d->type, 54u);
    EXPECT_EQ(d->flags, 32u);
    EXPECT_EQ(getOptionByName<double>(*o, L"BlobDist", 0.0), 2.25);
    EXPECT_EQ(o->findAttribute(L"unknownKey"), nullptr);
}

// A load is all or nothing when the file itself cannot be read, in contrast to a single refused
// value, which leaves the rest of the file in effect.
TEST_F(OptionsTest, DamagedSettingsFileIsReportedAndChangesNothing)
{
    const SmartPtr<Options> saved = fresh();
    saved->trackingMaxFeatures(111);
    // Puts a named option into the file as well, so a partly applied load could also show as a
    // custom attribute.
    getOptionByName<int>(*saved, L"BlobRepeat", 5);
    saved->executeAction(Options::kSaveToFile);
    std::stringstream whole;
    whole << std::ifstream(settingsFile()).rdbuf();
    const std::string text = whole.str();

    struct Case {
        const char* what;
        std::string content;
    };
    // The cases fail at different depths: in the middle of the entries, at a wrong closing tag, at
    // the class name, at the header and at the very start.
    const Case cases[] = {
        {"truncated", text.substr(0, text.size() / 2)},
        {"garbage body", "KyrFile 2 \n<O Options>\n<A 5 \"x\" 0>\n<value> 1 2 3 </nope>\n"},
        {"other class", "KyrFile 2 \n<O Sequence>\n</O>\n"},
        {"not a container file", "hello world\n"},
        {"empty", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file exists from the save above, so truncating it keeps its mode and only the
        // content changes between cases.
        std::ofstream(settingsFile(), std::ios::trunc) << c.content;
        // Without this, the message of the previous case would count for the present one.
        Models::clearLog();
        const SmartPtr<Options> o = fresh();
        // The file was saved by another object and so carries a different id; an id taken over
        // before the damage was met would be noticed.
        const Uuid id = o->id();
        o->executeAction(Options::kLoadFromFile);
        EXPECT_EQ(o->trackingMaxFeatures(), 200);
        EXPECT_EQ(o->id(), id);
        EXPECT_EQ(o->customAttributeCount(), 0u);
        EXPECT_TRUE(logged(1, "settings.tcf")) << "no failure logged";
    }
    // The read error carries the host's code.
    std::ofstream(settingsFile(), std::ios::trunc) << cases[0].content;
    Models::clearLog();
    fresh()->executeAction(Options::kLoadFromFile);
    EXPECT_TRUE(logged(1, "Loading configuration file settings.tcf failed with error"));
}

// A first start has no settings file, so its absence logs no failure, whereas the empty file in
// the test above does.
TEST_F(OptionsTest, MissingSettingsFileIsQuiet)
{
    const SmartPtr<Options> o = fresh();
    o->executeAction(Options::kLoadFromFile);
    EXPECT_EQ(o->trackingMaxFeatures(), 200);
    EXPECT_FALSE(logged(1, "settings.tcf"));
}

// After a reset the object matches a new one: declared values at their defaults, another id, and
// neither attributes nor definitions of named options.
TEST_F(OptionsTest, ResetDropsNamedOptionsAndRenewsId)
{
    const SmartPtr<Options> o = fresh();
    const Uuid id = o->id();
    o->trackingMaxFeatures(5);
    o->sequenceName(String(L"Other"));
    getOptionByName<int>(*o, L"BlobRepeat", 3);
    getOptionByName<String>(*o, L"ProgressFont", String(L"Mono"));
    // Guards the later check for zero: both named options must exist before the reset.
    ASSERT_EQ(o->namedOptionDefinitionCount(), 2u);

    o->reset();
    EXPECT_EQ(o->trackingMaxFeatures(), 200);
    EXPECT_EQ(o->sequenceName(), String(L"Scan"));
    EXPECT_NE(o->id(), id);
    EXPECT_EQ(o->customAttributeCount(), 0u);
    EXPECT_EQ(o->namedOptionDefinitionCount(), 0u);
    EXPECT_EQ(o->findAttribute(L"BlobRepeat"), nullptr);
    // An option that survived the reset would answer 3.
    EXPECT_EQ(getOptionByName<int>(*o, L"BlobRepeat", 4), 4);  // created again with the new default
}

// The copies are text attributes in the target, named with the prefix: trackingMaxFeatures becomes
// "opt.trackingMaxFeatures" holding "200".
TEST_F(OptionsTest, CopyToAddsEveryAttributeAsText)
{
    const SmartPtr<Options> o = fresh();
    getOptionByName<double>(*o, L"BlobDist", 1.25);
    // An empty target is answered with error 27 instead of being dereferenced.
    EXPECT_EQ(o->copyTo({}, String(L"")), 27);

    SmartPtr<Container> report(new Container);
    report->init();
    EXPECT_EQ(o->copyTo(report, String(L"opt.")), 0);
    std::size_t count = 0;
    // Walks the source and looks up each copy by its prefixed name. The callback returns true to
    // go on to the next attribute; the count below shows that none was left out.
    o->attributeVisitor([&](Attribute& a) {
        ++count;
        auto* copied = report->findAttr<Attr<String>>(String(L"opt.") + a.name());
        EXPECT_NE(copied, nullptr) << a.name().stringAnsi();
        if (copied) { EXPECT_EQ(copied->value(), a.getValueAsString()); }
        return true;
    });
    EXPECT_EQ(count, 5u + 52u + 1u);  // the object's own, the declared and one named option
    // 58 in all; equal numbers show that copyTo added nothing beyond what the visitor saw.
    EXPECT_EQ(report->customAttributeCount(), count);
    EXPECT_EQ(report->findAttr<Attr<String>>(L"opt.trackingMaxFeatures")->value(), String(L"200"));
}

// DevconProg is taken from the file only if nobody but the owner can write that file and the value
// is the full path of an existing program. A refusal concerns that entry alone.
TEST_F(OptionsTest, ProgramOptionsOnlyFromTrustedFiles)
{
    // canonical() resolves links, as /bin/sh is one on many systems, and yields an absolute path
    // that exists.
    const std::string program = fs::canonical("/bin/sh").string();
    const std::string entries = "<A 10 \"DevconProg\" 8>\n<value> \"" + program +
                                "\" </value>\n</A>\n<A 10 \"DevconParams\" 8>\n<value> \"restart *ROOT_HUB*\" "
                                "</value>\n</A>\n";
    struct Case {
        const char* what;
        std::string body;
        fs::perms perms;
        bool taken;
    };
    const fs::perms privateFile = fs::perms::owner_read | fs::perms::owner_write;
    // Each refused case departs from the first in one respect, either the mode of the file or the
    // path of the program.
    const Case cases[] = {
        {"private file", entries, privateFile, true},
        {"writable by everyone", entries, privateFile | fs::perms::others_write, false},
        {"writable by the group", entries, privateFile | fs::perms::group_write, false},
        {"relative program", "<A 10 \"DevconProg\" 8>\n<value> \"bin/sh\" </value>\n</A>\n", privateFile, false},
        {"missing program", "<A 10 \"DevconProg\" 8>\n<value> \"/no/such/devcon\" </value>\n</A>\n", privateFile,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // This ordinary option comes after the program entries, so reading 61 shows that loading
        // went on past a refused one.
        writeSettings(c.body + "<A 5 \"trackingMinFeatures\" 0>\n<value> 61 </value>\n</A>\n", c.perms);
        Models::clearLog();
        const SmartPtr<Options> o = fresh();
        o->executeAction(Options::kLoadFromFile);
        EXPECT_EQ(o->findAttribute(L"DevconProg") != nullptr, c.taken);
        EXPECT_EQ(o->trackingMinFeatures(), 61);  // the rest of the file is read
        if (!c.taken) { EXPECT_TRUE(logged(5, "DevconProg")); }
    }
}

// isUsableProgram needs a full path to an existing file with an execute bit. The name check
// ignores case and matches whole names, so "devconprog" is found and "DevconProgX" is not.
TEST_F(OptionsTest, ProgramValidationAndTrustedNames)
{
    const std::string plain = (m_dir / "plain.txt").string();
    std::ofstream(plain) << "not a program\n";
    // "/tmp" has execute bits but is a folder, and plain.txt is a file without them; neither will
    // do.
    const struct {
        std::string path;
        bool usable;
    } programs[] = {
        {"/bin/sh", true}, {"bin/sh", false}, {"", false}, {plain, false},
        {"/tmp", false},   {"/no/such/program", false},
        {"C:\\Program Files (x86)\\Windows Kits\\8.0\\Tools\\x64\\devcon.exe", false},
    };
    for (const auto& p : programs) EXPECT_EQ(Options::isUsableProgram(String(p.path)), p.usable) << p.path;
    // Only the mode changes here, not the text inside, and the answer turns to true: the content
    // is not examined.
    fs::permissions(plain, fs::perms::owner_exec, fs::perm_options::add);
    EXPECT_TRUE(Options::isUsableProgram(String(plain)));

    EXPECT_TRUE(Options::isTrustedSourceOnly(L"DevconProg"));
    EXPECT_TRUE(Options::isTrustedSourceOnly(L"DevconParams"));
    EXPECT_TRUE(Options::isTrustedSourceOnly(L"devconprog"));
    EXPECT_FALSE(Options::isTrustedSourceOnly(L"UIStyle"));
    EXPECT_FALSE(Options::isTrustedSourceOnly(L"DevconProgX"));
}

// acceptsValue judges an offered value without storing it. It first converts the value to the
// option's type and then applies the range, so 12.0 passes for an int option while 1.5 fails
// before any range is looked at.
TEST_F(OptionsTest, ValuesOutsideTheirOptionsRangeAreRefused)
{
    const SmartPtr<Options> o = fresh();
    // Makes the option exist as unsigned, so that the -1 offered below has an unsigned type to be
    // converted to.
    getOptionByName<unsigned int>(*o, L"RestartOnBrokenLimit", 100u);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const wchar_t* name;
        Value offered;
        bool accepted;
    };
    const Case cases[] = {
        {L"trackingMaxFeatures", -5, false},       // counts
        {L"trackingMaxFeatures", 0, true},
        {L"bundleMaxIt", -1, false},
        {L"trackingKLTPyramids", 0, true},
        {L"trackingKLTWinSize", 0, false},         // sizes
        {L"trackingKLTWinSize", 1, true},
        {L"trackingFlashMode", 3, false},          // a code of three values
        {L"trackingFlashMode", 2, true},
        {L"ReduceSparseframes", 0, false},         // a divisor: every n-th frame
        {L"ReduceSparseframes", -2, false},
        {L"ReduceSparseframes", 1, true},
        {L"edgesKLTWinsize", 8, false},            // the line flow window: at least 9 pixels
        {L"edgesKLTWinsize", 9, true},
        {L"filterCriticalColor", -1, true},        // no limit of its own
        {L"trackingMaxFeatures", 12.0, true},      // converted to the option's type first
        {L"trackingMaxFeatures", 1.5, false},
        {L"trackingMaxFeatures", inf, false},
        {L"trackingMaxFeatures", L"abc", false},
        {L"trackingMaxFeatures", L"-7", false},
        {L"filterMaxDistance", nan, false},        // doubles are finite
        {L"filterMaxDistance", -inf, false},
        {L"filterMaxDistance", L"inf", false},
        {L"filterMaxDistance", L"2.5", true},
        {L"filterMaxDistance", -1.0, false},       // distances and errors are not negative
        {L"filterMaxDistance", 0.0, true},
        {L"trackingMaxTrackError", -0.5, false},
        {L"StrayPointRadius1m", -0.005, false},
        {L"trackingFeatureQualityLevel", 1.5, false}, // a share
        {L"trackingFeatureQualityLevel", 1.0, true},
        {L"Gain", nan, false},                     // named options too, in the offered type
        {L"Gain", 0.5, true},
        {L"Count", -3, true},
        {L"RestartOnBrokenLimit", -1, false},      // unsigned
        {L"id", L"not a uuid", false},
        {L"UIStyle", L"KyrCmd:QuarnUI", true},
        {L"processReplay", L"maybe", false},
    };
    for (const Case& c : cases) {
        Models::clearLog();
        const bool accepted =
            std::visit([&](const auto& v) {
                // Wide literals are wrapped in String; the other alternatives are passed in their
                // own type, since the result depends on the type offered.
                if constexpr (std::is_same_v<std::decay_t<decltype(v)>, const wchar_t*>)
                    return o->acceptsValue(String(c.name), String(v), String(L"the test"));
                else
                    return o->acceptsValue(String(c.name), v, String(L"the test"));
            }, c.offered);
        EXPECT_EQ(accepted, c.accepted) << String(c.name) << " " << c.offered.index();
        // Checked both ways: a refusal must be logged, and an accepted value must not be. This
        // needs the log cleared for each case.
        EXPECT_EQ(logged(5, "from the test refused"), !c.accepted) << String(c.name);
    }
    // A refusal changes nothing; the line names the option, the source, the value and what stays.
    EXPECT_FALSE(o->acceptsValue(L"trackingMaxFeatures", -5, L"the start argument -trackingMaxFeatures=-5"));
    EXPECT_TRUE(logged(5, "Option trackingMaxFeatures from the start argument -trackingMaxFeatures=-5 refused: "
                          "'-5' is not a count (0 or more); the option keeps 200"));
    EXPECT_EQ(o->trackingMaxFeatures(), 200);
    // Gain was accepted with 0.5 above, and still no option of that name has been created.
    EXPECT_EQ(o->findAttribute(L"Gain"), nullptr);
}

// Loads both stores with good and bad values mixed, then saves, and follows each bad value to the
// end: refused, logged with its source, and replaced in the store by the value the object kept.
TEST_F(OptionsTest, RefusedStoredValuesAreLoggedAndNeverSavedBack)
{
    RegKeys key(Options::kRegistryKey);
    key.setValue(L"bundleMaxIt", L"-3");
    key.setValue(L"trackingMaxFps", L"nan");
    key.setValue(L"trackingMinFeatures", L"61");
    key.setValue(L"trackingMaxTrackError", L"-4");
    key.setValue(L"noSuchOption", L"1");
    // Each refused entry has its own reason: below the range, not finite, or a name nobody knows.
    // The good trackingMaxSpeed stands last, so it is reached only if none of them stops the load.
    writeSettings("<A 5 \"trackingMaxFeatures\" 0>\n<value> -7 </value>\n</A>\n"
                  "<A 9 \"BlobDist\" 0>\n<value> inf </value>\n</A>\n"
                  "<A 9 \"filterMaxDistance\" 0>\n<value> -2 </value>\n</A>\n"
                  "<A 5 \"noSuchKey\" 0>\n<value> 4 </value>\n</A>\n"
                  "<A 9 \"trackingMaxSpeed\" 0>\n<value> 0.75 </value>\n</A>\n");
    const SmartPtr<Options> o = fresh();
    // The registry is loaded first and its result checked at once, because the next command sets a
    // new result.
    o->executeAction(Options::kLoadOptions);
    EXPECT_EQ(o->lastCommandResult(), 3);
    o->executeAction(Options::kLoadFromFile);
    EXPECT_EQ(o->bundleMaxIt(), 100);
    EXPECT_EQ(o->trackingMaxFps(), 10.0);
    EXPECT_EQ(o->trackingMinFeatures(), 61);
    EXPECT_EQ(o->trackingMaxFeatures(), 200);
    EXPECT_EQ(o->trackingMaxSpeed(), 0.75);
    EXPECT_EQ(o->findAttribute(L"BlobDist"), nullptr);
    EXPECT_EQ(o->trackingMaxTrackError(), 17.0);
    EXPECT_EQ(o->filterMaxDistance(), 5.0);
    EXPECT_EQ(o->findAttribute(L"noSuchOption"), nullptr);
    EXPECT_EQ(o->findAttribute(L"noSuchKey"), nullptr);
    // The refusal names the store with its full path, so the same option refused from the registry
    // and from the file gives two distinct lines.
    const std::string registry = "from the registry " + (m_dir / "registry.ini").string() + " refused: ";
    EXPECT_TRUE(logged(5, "Option bundleMaxIt " + registry + "'-3'"));
    EXPECT_TRUE(logged(5, "Option trackingMaxFps " + registry + "'nan' is not a finite number"));
    EXPECT_TRUE(logged(5, "Option trackingMaxTrackError " + registry + "'-4' is not a value of at least 0"));
    EXPECT_TRUE(logged(5, "Option noSuchOption " + registry + "no part of the plug-in knows an option of that name"));
    const std::string file = "from the settings file " + settingsFile().string() + " refused: ";
    EXPECT_TRUE(logged(5, "Option trackingMaxFeatures " + file + "'-7'"));
    EXPECT_TRUE(logged(5, "Option BlobDist " + file + "'inf'"));
    EXPECT_TRUE(logged(5, "Option filterMaxDistance " + file + "'-2' is not a value of at least 0"));
    EXPECT_TRUE(logged(5, "Option noSuchKey " + file + "no part of the plug-in knows an option of that name"));

    // Saving writes the object's present values, so the stored "-3" for bundleMaxIt becomes "100".
    // Names the object does not hold disappear from the registry.
    o->executeAction(Options::kSaveOptions);
    o->executeAction(Options::kSaveToFile);
    const auto stored = key.values();
    EXPECT_EQ(stored.at(String(L"bundleMaxIt")), String(L"100"));
    EXPECT_EQ(stored.at(String(L"trackingMaxFps")), String(L"10"));
    EXPECT_EQ(stored.at(String(L"trackingMaxTrackError")), String(L"17"));
    EXPECT_EQ(stored.count(String(L"noSuchOption")), 0u) << "an unknown name is not kept in the registry";
    // A new object that loads only the settings file shows what was written there, free of values
    // the first object had in memory.
    const SmartPtr<Options> reread = fresh();
    reread->executeAction(Options::kLoadFromFile);
    EXPECT_EQ(reread->trackingMaxFeatures(), 200);
    EXPECT_EQ(reread->findAttribute(L"BlobDist"), nullptr);
    EXPECT_EQ(reread->trackingMaxSpeed(), 0.75);
    EXPECT_EQ(reread->filterMaxDistance(), 5.0);
    // Reads the file without the load command and its handling of refusals; 0 means that the
    // written file is well formed.
    EXPECT_EQ(KyrFile::read(*fresh(), String(settingsFile().string())), 0);
    std::ifstream saved(settingsFile());
    const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find("noSuchKey"), std::string::npos) << "an unknown name is not saved";
}

// A store that cannot be read or written makes the command end with 3 and logs the path at level
// 1.
TEST_F(OptionsTest, StoresThatCannotBeReadOrWrittenFailTheirCommand)
{
    // The bad escape stands on the second line, which the message must give as ":2:".
    std::ofstream(m_dir / "registry.ini") << "[HKCU\\Software]\nx=\\xZZ\n";
    const SmartPtr<Options> o = fresh();
    o->executeAction(Options::kLoadOptions);
    EXPECT_EQ(o->lastCommandResult(), 3);
    EXPECT_TRUE(logged(1, (m_dir / "registry.ini").string() + ":2: bad escape"));
    o->executeAction(Options::kSaveOptions);  // never over a store it cannot read
    EXPECT_EQ(o->lastCommandResult(), 3);
    EXPECT_TRUE(logged(1, "The options could not be saved to the registry " + (m_dir / "registry.ini").string()));

    // With the damaged file gone the same save succeeds, so the failure above came from its
    // content alone.
    fs::remove(m_dir / "registry.ini");
    o->executeAction(Options::kSaveOptions);
    EXPECT_EQ(o->lastCommandResult(), 0);
    // A folder at this path cannot be opened for writing, which fails even for a user whom file
    // modes do not stop.
    fs::create_directories(settingsFile());  // a folder where the file should be
    o->executeAction(Options::kSaveToFile);
    EXPECT_EQ(o->lastCommandResult(), 3);
    EXPECT_TRUE(logged(1, settingsFile().string()));
}

// Six threads read a declared option and a shared named one while this thread adds 300 named
// options. It covers both growth of the attribute list during reads and several threads racing to
// create the same option.
TEST_F(OptionsTest, NamedOptionsCreatedWhileWorkersRead)
{
    const SmartPtr<Options> o = fresh();
    std::atomic<bool> stop{false};
    std::atomic<long> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t)
        readers.emplace_back([&] {
            // The body runs before the flag is tested, so each thread reads at least once even if
            // it starts after the main loop has finished.
            do {
                if (o->trackingMaxFeatures() != 200) ++wrong;
                // Whichever thread comes first creates the option; all pass 7, so any other answer
                // is an error.
                if (getOptionByName<int>(*o, L"Shared", 7) != 7) ++wrong;
                std::this_thread::yield();
            } while (!stop.load());
        });
    for (int i = 0; i < 300; ++i) getOptionByName<int>(*o, String::format(L"Named%d", i), i);
    stop = true;
    // The threads hold references to locals of this test, so they must end before the counts are
    // taken and the test returns.
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong.load(), 0);
    // 300 numbered options and the shared one. A higher count would mean that two threads had both
    // created "Shared".
    EXPECT_EQ(o->customAttributeCount(), 301u);
    EXPECT_EQ(o->namedOptionDefinitionCount(), 301u);
    // Samples every 37th option; the default of -1 would reveal one that was lost, as no option
    // was created with it.
    for (int i = 0; i < 300; i += 37) EXPECT_EQ(getOptionByName<int>(*o, String::format(L"Named%d", i), -1), i);
}

} // namespace
