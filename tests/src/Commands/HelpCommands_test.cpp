// The help commands: which translation of a manual opens (the host's
// languages in order, the untranslated document last), the destination the
// viewer is given, the context destination of a toolbar's text and the
// depth-camera patterns' accessibility 0.
#include "tests/support/PluginFixture.h"
#include "tests/support/ScratchFolder.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Commands/HelpCommands.h"

#include "Shell/ShellOpen.h"
#include "TamLib/HostSystem.h"
#include "TamLib/Models.h"
#include "TamLib/TreeObjects.h"
#include "TamLib/UIDispatcher.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace {

class HelpDocuments : public ::testing::Test {
protected:
    void SetUp() override
    {
        program = scratch.path() / "host" / "kyr_host";
        // Creates the program's own folder as well, which the file written next needs.
        fs::create_directories(program.parent_path() / "Languages");
        std::ofstream(program) << "";
        Tam::setApplicationFilePath(String(program.wstring()));
        Shell::clearLaunches();
        // An empty path is still a set value, unlike the nullopt passed in TearDown, so launches
        // here go through the pdf association.
        Shell::setSystemOpener(fs::path());
        // The program "true" ignores its arguments and exits at once, so a launch really happens
        // without opening a window; its folder differs between systems.
        Shell::setAssociation("pdf", fs::exists("/usr/bin/true") ? "/usr/bin/true" : "/bin/true");
    }
    void TearDown() override
    {
        // These settings belong to the process, not to the fixture, so they would carry over into
        // the next test if left in place.
        Tam::setApplicationFilePath(String(L""));
        Tam::setUsedLangAbbrevs(std::nullopt);
        Shell::clearAssociations();
        Shell::clearLaunches();
        Shell::setSystemOpener(std::nullopt);
    }
    // The target folder must already exist: an ofstream that cannot open its file fails silently,
    // and the test would then run without the document.
    void install(const fs::path& relative) const { std::ofstream(program.parent_path() / relative) << "%PDF-1.4"; }
    static KyrOpenHelpCommand& command(const wchar_t* token)
    {
        // The cast to a reference throws std::bad_cast if the token belongs to another kind of
        // command, so a wrong registration fails the test here.
        return dynamic_cast<KyrOpenHelpCommand&>(*Tam::UIDispatcher::getCommand(String(token)));
    }
    String installed(const char* relative) const
    {
        return String((program.parent_path() / relative).wstring());
    }

    scratch_test::ScratchFolder scratch{"kyr-help"};
    fs::path program;
    Tam::StateContext context;
};

} // namespace

// Every case starts from a cleared installation and checks the path found together with the state
// derived from it, so a command cannot offer a document it would not open.
TEST_F(HelpDocuments, TheFirstInstalledLanguageOfTheHostsListOpens)
{
    struct Case {
        const char* what;
        std::vector<String> languages;
        std::vector<const char*> files;  // installed beside the program
        const char* expected;            // empty: none, the command disabled
    } cases[] = {
        {"French then German, only German installed", {String(L"FR"), String(L"DE")},
         {"Languages/OrvandineDE.pdf"}, "Languages/OrvandineDE.pdf"},
        {"both installed: the host's first", {String(L"FR"), String(L"DE")},
         {"Languages/OrvandineDE.pdf", "Languages/OrvandineFR.pdf"}, "Languages/OrvandineFR.pdf"},
        {"an empty first entry is skipped", {String(L""), String(L"DE")},
         {"Languages/Orvandine.pdf", "Languages/OrvandineDE.pdf"}, "Languages/OrvandineDE.pdf"},
        {"no translation: the untranslated manual beside the program", {String(L"FR")},
         {"Orvandine.pdf", "OrvandineFR.pdf"}, "Orvandine.pdf"},
        {"nothing installed", {String(L"FR")}, {"Languages/Quick_StartFR.pdf"}, ""},
    };
    // The same command object serves all cases, so it has to search again on each call; a path
    // remembered from an earlier case would fail the next one.
    KyrOpenHelpCommand& manual = command(L"KyrCmd:HelpManual");
    for (const Case& c : cases) {
        // Clears whatever the previous case installed. A new case that puts another file beside
        // the program needs a removal here too, or that file stays for the cases after it.
        fs::remove_all(program.parent_path() / "Languages");
        fs::create_directories(program.parent_path() / "Languages");
        fs::remove(program.parent_path() / "Orvandine.pdf");
        fs::remove(program.parent_path() / "OrvandineFR.pdf");
        // Some files are decoys: in the fourth case OrvandineFR.pdf lies beside the program, yet
        // Orvandine.pdf is expected, because translations count only inside Languages.
        for (const char* f : c.files) install(f);
        Tam::setUsedLangAbbrevs(c.languages);
        // Tests the first character: "" expects no path and accessibility 2, while
        // "Languages/OrvandineDE.pdf" expects the full path and accessibility 3.
        const String expected = *c.expected ? installed(c.expected) : String(L"");
        EXPECT_EQ(manual.helpFilePath(), expected) << c.what;
        EXPECT_EQ(manual.state(context).accessibility, *c.expected ? 3 : 2) << c.what;
        EXPECT_EQ(manual.state(context).switchability, 0) << c.what;
    }
}

// Both commands open the same document and differ only in the arguments placed before its path.
TEST_F(HelpDocuments, TheCalibrationChapterOpensAtItsDestinationTheManualAtItsStart)
{
    Tam::setUsedLangAbbrevs(std::vector<String>{String(L"DE")});
    install("Languages/OrvandineDE.pdf");
    const std::string path = (program.parent_path() / "Languages/OrvandineDE.pdf").string();
    EXPECT_EQ(Tam::UIDispatcher::execute(String(L"KyrCmd:HelpCalibrate"), context), Tam::CommandResult::Done);
    EXPECT_EQ(Tam::UIDispatcher::execute(String(L"KyrCmd:HelpManual"), context), Tam::CommandResult::Done);
    // Documents of another name are not taken for the manual.
    EXPECT_EQ(command(L"KyrCmd:HelpQuick").state(context).accessibility, 2);
    // Launches are listed in the order they ran, the calibration chapter first. HelpQuick was only
    // asked for its state, so it adds none.
    const auto launches = Shell::launches();
    ASSERT_EQ(launches.size(), 2u);
    EXPECT_EQ(launches[0].arguments,
              (std::vector<std::string>{"/A", "nameddest=G9.1709876&navpanes=0=OpenActions", "/N", path}));
    EXPECT_EQ(launches[1].arguments, std::vector<std::string>{path});
}

TEST_F(HelpDocuments, WithoutAViewerTheSystemOpenerGetsTheDocumentAlone)
{
    // Removes the association made in SetUp, which would otherwise be used before the system
    // opener.
    Shell::clearAssociations();
    const fs::path opener = fs::exists("/usr/bin/true") ? "/usr/bin/true" : "/bin/true";
    Shell::setSystemOpener(opener);
    Tam::setUsedLangAbbrevs(std::vector<String>{});
    install("Quick_Start.pdf");
    EXPECT_EQ(Tam::UIDispatcher::execute(String(L"KyrCmd:HelpQuick"), context), Tam::CommandResult::Done);
    const auto launches = Shell::launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, opener);
    EXPECT_EQ(launches[0].arguments, std::vector<std::string>{(program.parent_path() / "Quick_Start.pdf").string()});
    // Follows the ShellExecute convention, where values up to 32 are errors.
    EXPECT_GT(launches[0].result, 32);
}

TEST_F(HelpDocuments, AMissingDocumentFailsNamingThePlacesLookedAt)
{
    Tam::setUsedLangAbbrevs(std::vector<String>{String(L"DE")});
    // The root may already hold errors from earlier tests, so new ones are indexed from this
    // count: with 2 present, the manual's error is number 2 and the pattern's number 3.
    const std::size_t before = Tam::Models::instance().theRoot()->exceptions().size();
    EXPECT_EQ(Tam::UIDispatcher::execute(String(L"KyrCmd:HelpManual"), context), Tam::CommandResult::Failed);
    EXPECT_EQ(Tam::UIDispatcher::execute(String(L"KyrCmd:HelpCalibrateA4"), context), Tam::CommandResult::Failed);
    const auto errors = Tam::Models::instance().theRoot()->exceptions();
    ASSERT_EQ(errors.size(), before + 2);
    const std::string manual = errors[before]->text().stringAnsi();
    // The places appear in search order, the translation before the untranslated manual.
    EXPECT_NE(manual.find("KyrCmd:HelpManual: no help document is installed; looked for " +
                          (program.parent_path() / "Languages/OrvandineDE.pdf").string() + ", " +
                          (program.parent_path() / "Orvandine.pdf").string()),
              std::string::npos)
        << manual;
    const std::string pattern = errors[before + 1]->text().stringAnsi();
    EXPECT_NE(pattern.find((program.parent_path() / "Cameras/Asymmetric_Circles_Grid_5x3_A4.pdf").string() +
                           " is not installed"),
              std::string::npos)
        << pattern;
    EXPECT_TRUE(Shell::launches().empty());
    // The menu state gives the same cause before anything runs.
    const Tam::CommandStatus status =
        Tam::UIDispatcher::getCommand(String(L"KyrCmd:HelpManual"))->evaluateStatus(context);
    EXPECT_EQ(status.accessibility, 2);
    // Compared as a whole: the same cause as in the error, but without the command's token in
    // front.
    EXPECT_EQ(status.missing, "no help document is installed; looked for " +
                                  (program.parent_path() / "Languages/OrvandineDE.pdf").string() + ", " +
                                  (program.parent_path() / "Orvandine.pdf").string());
}

// The text is split at line breaks, empty pieces are dropped, and the third piece counts only if
// at least four remain. "Status\n\nG6.1709876\nLabel" keeps three and so gives no destination,
// while five pieces still give the third.
TEST(HelpContext, TheThirdOfFourPiecesOfTheToolbarTextIsTheDestination)
{
    const String fallback(L"");
    const struct {
        const wchar_t* text;
        const wchar_t* destination;
    } cases[] = {
        {L"Simple toolbar\nSimple toolbar\nG6.1709876", L""},     // the shipped text: three pieces
        {L"Status\nTip\nG6.1709876\nLabel", L"G6.1709876"},      // four pieces
        {L"Status\n\nG6.1709876\nLabel", L""},                   // an empty piece is dropped: three left
        {L"A\nB\nC\nD\nE", L"C"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KyrCmdHelpContext::toolbarDestination(String(c.text), fallback), String(c.destination))
            << String(c.text).stringAnsi();
}

TEST(HelpPatterns, WithoutDepthCameraSupportThePatternsHaveTheLowestAccessibility)
{
    PluginTest::isolateSettings("help-patterns");
    PluginTest::PluginRun run;
    // Stops here on a failed start, because the options are dereferenced next.
    ASSERT_EQ(run.initResult(), 1);
    auto& options = *KyrPlugin::opts();
    Tam::StateContext context;
    const struct {
        bool openNI, openNI2;
        int accessibility;
    } cases[] = {{true, true, 3}, {false, true, 3}, {true, false, 3}, {false, false, 0}};
    // Either option alone is enough for accessibility 3; only with both off does it drop to 0. The
    // plug-in keeps running between cases, so a changed option must take effect at the next
    // evaluation.
    for (const auto& c : cases) {
        setOptionByName<bool>(options, String(L"OpenNISupport"), c.openNI);
        setOptionByName<bool>(options, String(L"OpenNI2Support"), c.openNI2);
        for (const wchar_t* token : {L"KyrCmd:HelpCalibrateA4", L"KyrCmd:HelpCalibrateUSLetter"}) {
            const Tam::CommandStatus status = Tam::UIDispatcher::getCommand(String(token))->evaluateStatus(context);
            EXPECT_EQ(status.accessibility, c.accessibility) << c.openNI << c.openNI2;
            EXPECT_EQ(status.switchability, 0);
            // Compares two truth values, so it checks both directions: the reason names the two
            // options when accessibility is 0 and must not name them otherwise.
            EXPECT_EQ(status.missing.find("\"OpenNISupport\" and \"OpenNI2Support\"") != std::string::npos,
                      c.accessibility == 0)
                << status.missing;
        }
    }
}
