// Opening a PDF document: the viewer's argument list (a destination with
// quotes stays one argument), the shell fallbacks and the reported errors.
#include "src/Base/VgHelper.h"

#include "src/Base/KyrException.h"

#include "Shell/ShellOpen.h"
#include "TamLib/Models.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

// Replaces the system's file associations by settings of its own and records the launches, so the
// tests can inspect the arguments. Errors go to the current root object, which outlives a test;
// they are therefore counted from a starting number.
class OpenDocument : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process number and the test's name keep runs at the same time out of each other's
        // folder.
        dir = fs::temp_directory_path() / ("kyr-helper-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Blanks and quotes in the file name check that the path, too, arrives as one argument.
        document = dir / "Quick \"Guide\".pdf";
        std::ofstream(document) << "%PDF-1.4";
        Shell::clearAssociations();
        Shell::clearLaunches();
        // With this empty opener the shell fallback is still recorded as a launch but ends in code
        // 14, which the failure cases rely on.
        Shell::setSystemOpener(fs::path());
        Tam::Models::clearLog();
        before = root().exceptions().size();
    }
    void TearDown() override
    {
        Shell::setSystemOpener(std::nullopt);
        Shell::clearAssociations();
        Shell::clearLaunches();
        fs::remove_all(dir);
    }
    static Tam::RootObject& root() { return *Tam::Models::instance().theRoot(-1); }
    // The code and information of the error reported since SetUp; 0 when none.
    std::pair<int, String> reported() const
    {
        const auto exceptions = root().exceptions();
        // Exactly one new error is expected. None gives 0; several, or one of another type, give
        // -1, which matches no expected code.
        if (exceptions.size() != before + 1) return {exceptions.size() == before ? 0 : -1, String()};
        const auto* e = dynamic_cast<const KyrException*>(exceptions.back().get());
        return e ? std::pair{e->code(), e->info()} : std::pair{-1, String()};
    }
    // A program that ends at once with success, whatever its arguments; systems keep it in one of
    // these two places.
    static fs::path trueProgram() { return fs::exists("/usr/bin/true") ? "/usr/bin/true" : "/bin/true"; }

    fs::path dir, document;
    std::size_t before = 0;
};

TEST_F(OpenDocument, TheViewerGetsTheDestinationAsItsOwnArguments)
{
    Shell::setAssociation("pdf", trueProgram());
    // If the arguments were joined into one command line, the quotes would end the destination
    // early and /X would become an option of its own.
    const String destination(L"calib\" /X \"evil");
    EXPECT_EQ(VgHelper::openPDFDocument(String(document.wstring()), destination), 0);
    const auto launches = Shell::launches();
    ASSERT_EQ(launches.size(), 1u);
    EXPECT_EQ(launches[0].program, trueProgram());
    const std::vector<std::string> expected{"/A", "nameddest=calib\" /X \"evil&navpanes=0=OpenActions", "/N",
                                            document.string()};
    EXPECT_EQ(launches[0].arguments, expected);
    EXPECT_EQ(reported().first, 0);

    Shell::clearLaunches();
    EXPECT_EQ(VgHelper::openPDFDocument(String(document.wstring()), String(L"")), 0);
    ASSERT_EQ(Shell::launches().size(), 1u);
    // Without a destination the options disappear altogether and the document is the sole
    // argument.
    EXPECT_EQ(Shell::launches()[0].arguments, std::vector<std::string>{document.string()});
}

TEST_F(OpenDocument, FailuresAreReported)
{
    struct Case {
        const char* what;
        fs::path viewer;    // empty: no association
        fs::path document;
        int result;
        std::size_t launches;
        bool pathReported;
    };
    // Two launches in the last case are the viewer and then the shell. That case also reports no
    // path, unlike the other two.
    const Case cases[] = {
        {"missing document: no shell call", trueProgram(), dir / "missing.pdf", 171, 0, true},
        {"no associated program: the shell open is tried once", {}, document, 14, 1, true},
        {"the viewer does not start: the shell open is tried too", dir / "no-viewer", document, 14, 2, false},
    };
    for (const Case& c : cases) {
        Shell::clearAssociations();
        Shell::clearLaunches();
        if (!c.viewer.empty()) Shell::setAssociation("pdf", c.viewer);
        // Taken anew for each case, since the errors of the earlier cases stay in the root.
        before = root().exceptions().size();
        EXPECT_EQ(VgHelper::openPDFDocument(String(c.document.wstring()), String(L"dest")), c.result) << c.what;
        EXPECT_EQ(Shell::launches().size(), c.launches) << c.what;
        const auto [code, info] = reported();
        EXPECT_EQ(code, c.result) << c.what;
        EXPECT_EQ(info, c.pathReported ? String(c.document.wstring()) : String(L"")) << c.what;
    }
    // Only the failure after a found viewer is logged.
    int logged = 0;
    // Comparing with 0 asks for the text at the very start of the line.
    for (const auto& line : Tam::Models::logLines()) logged += line.text.view().find(L"Cannot open document") == 0;
    EXPECT_EQ(logged, 1);
}
