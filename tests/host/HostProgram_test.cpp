/*
 * Starts the host program as a child process, once or more per test, and judges it from outside by
 * its exit code, its two output streams, its log and the files it leaves. Each test builds its
 * inputs in a scratch folder, which also holds the registry and the data folder of the run. Tests
 * that need a valid project first let a --demo run write one, then start the host again on it. The
 * exit codes keep failures apart: 2 for input refused before the plug-in starts, 1 for a run that
 * could not write its log or options. The table tests walk rows of input and expected message
 * through one loop, so a new case is mostly a new row.
 */
#include "tests/support/HostProcess.h"
#include "tests/support/TemporaryFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

using HostTest::readFile;
using HostTest::runHost;
using HostTest::scratchFolder;
using HostTest::writeFile;

namespace {

bool contains(const std::string& text, const std::string& part)
{
    // An empty part is found in any text, so an expected message left empty would check nothing.
    return text.find(part) != std::string::npos;
}

} // namespace

// One run covers the whole path from loading the plug-in to detaching it. The exit code is
// asserted first, because the later checks read files that only a finished run leaves behind.
TEST(HostProgram, DemoLoadsThePluginSavesAndReopensTheProject)
{
    const auto dir = scratchFolder("demo");
    const auto log = dir / "host.log";
    const auto result = runHost({"--demo", "--project", (dir / "project").string(), "--log", log.string()}, dir);
    ASSERT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE(contains(result.out, "Project tree:"));
    EXPECT_TRUE(contains(result.out, "Marker_001001"));
    EXPECT_TRUE(contains(result.out, "Reopened project is identical to the saved one"));
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "project" / "project.kyrp"));
    EXPECT_TRUE(std::filesystem::is_directory(dir / "project" / "RawScans"));

    // The plug-in's entry ran in order and heard the exit notification.
    const std::string text = readFile(log);
    // Each search starts where the previous line was found, so the lines must appear in this
    // order, while other log lines may stand between them. No expected line is the beginning of
    // another, so one place in the log cannot satisfy two of them.
    std::size_t at = 0;
    for (const char* line : {"KyrPlugin: library attached", "KyrPlugin: TamInit with 1 start arguments",
                             "KyrPlugin: TarqPostInit", "KyrPlugin: exit notification received",
                             "KyrPlugin: library detached"}) {
        const std::size_t found = text.find(line, at);
        // This has to stop the test: with npos carried into `at`, the remaining searches would
        // fail as well and hide which line was missing first.
        ASSERT_NE(found, std::string::npos) << line << "\n" << text;
        at = found;
    }
    // The progress display recorded what it showed.
    EXPECT_TRUE(contains(text, "progress: [")) << text;
    // The percentage follows from the step count: 2 of 4 steps is 50%.
    EXPECT_TRUE(contains(text, "50% 2 of 4 Saving the project")) << text;
}

// The project written by the first run is the reference for the second, which opens the same
// folder with a script that runs nothing. Arguments after "--" go to the plug-in and not to the
// host.
TEST(HostProgram, OpensAndSavesAProjectUnchangedAndPassesPluginArguments)
{
    const auto dir = scratchFolder("reopen");
    const auto project = dir / "project";
    const auto demo = runHost({"--demo", "--project", project.string()}, dir);
    ASSERT_EQ(demo.exitCode, 0) << demo.out << demo.err;
    // Read before the second run, which works on the same file; read later, the file would be
    // compared with itself.
    const std::string saved = readFile(project / "project.kyrp");

    const auto script = dir / "empty.txt";
    // A comment, an empty line and an indented comment are all accepted as lines without a
    // command. With no command run, a difference in the project file can only come from opening
    // and saving it.
    writeFile(script, "# nothing to run\n\n   # still nothing\n");
    const auto log = dir / "host.log";
    const auto result = runHost({"--project", project.string(), "--script", script.string(), "--log", log.string(),
                                 "--", "-Fast", "-Count=12"},
                                dir);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(readFile(project / "project.kyrp"), saved);
    const std::string text = readFile(log);
    EXPECT_TRUE(contains(text, "Project opened from")) << text;
    // The demo test sees 1 start argument when none is passed, so the two given here make 3. The
    // passed ones are numbered from 1, which puts -Fast at 1 and -Count=12 at 2.
    EXPECT_TRUE(contains(text, "TamInit with 3 start arguments")) << text;
    EXPECT_TRUE(contains(text, "start argument 1: -Fast")) << text;
    EXPECT_TRUE(contains(text, "start argument 2: -Count=12")) << text;
}

// The rows share one valid project, so that a refusal comes from the row's own argument and not
// from the project. The last row is the exception: it passes no extra argument and points at the
// malformed project instead.
TEST(HostProgram, BadInputGivesAClearErrorAndChangesNothing)
{
    const auto dir = scratchFolder("bad");
    const auto project = dir / "project";
    const auto demo = runHost({"--demo", "--project", project.string()}, dir);
    ASSERT_EQ(demo.exitCode, 0) << demo.out << demo.err;
    const std::string saved = readFile(project / "project.kyrp");

    // A real shared library taken from the plug-in's own folder. It loads but has no
    // TamLibraryAttach, which sets it apart from text.so below, a file that cannot be loaded at
    // all. The two must give different messages.
    const auto platformLibrary = std::filesystem::path(KYR_PLUGIN_PATH).parent_path() / "libkyr_platform.so";
    const auto notALibrary = dir / "text.so";
    writeFile(notALibrary, "not a library\n");
    const auto badScript = dir / "bad-script.txt";
    // The faulty token stands on the third line, and the expected ":3:" shows that comments and
    // empty lines are counted too.
    writeFile(badScript, "# header\n\nNo:SuchCommand\n");
    const auto twoWords = dir / "two-words.txt";
    writeFile(twoWords, "first second\n");
    const auto malformed = dir / "malformed";
    // The quote opened before x is never closed. The row for this file expects only the path and a
    // colon, so the line and the wording of the parse error stay open.
    writeFile(malformed / "project.kyrp", "KyrFile 2 \n<O RootObject>\n<A 10 name 0><value> \"x\n");
    const std::string malformedText = readFile(malformed / "project.kyrp");

    struct Case {
        std::vector<std::string> args;
        // Each part must occur somewhere in stderr; their order is not checked.
        std::vector<std::string> messageParts;
        std::filesystem::path projectFolder;
    };
    const std::string missing = (dir / "missing.so").string();
    // The two frame counts lie just outside what is accepted: 3001 breaks the range 0 to 3000,
    // while 1 is inside that range but falls into the gap between 0 and 2, so it has a message of
    // its own. The device row joins two arguments that are refused only in combination.
    const Case cases[] = {
        {{"--plugin", missing}, {missing, "plug-in library not found"}, project},
        {{"--plugin", platformLibrary.string()},
         {platformLibrary.string(), "not a compatible plug-in library", "'TamLibraryAttach' is missing"},
         project},
        {{"--plugin", notALibrary.string()}, {notALibrary.string(), "cannot load the plug-in library"}, project},
        {{"--run", "No:SuchToken"}, {"--run No:SuchToken", "unknown command token 'No:SuchToken'"}, project},
        {{"--script", badScript.string()}, {badScript.string() + ":3:", "unknown command token 'No:SuchCommand'"}, project},
        {{"--script", twoWords.string()}, {twoWords.string() + ":1:", "one command token per line"}, project},
        {{"--script", (dir / "none.txt").string()}, {(dir / "none.txt").string(), "cannot read the script file"}, project},
        {{"--frobnicate"}, {"unknown argument '--frobnicate'"}, project},
        {{"--run"}, {"--run needs a value"}, project},
        {{"--main-job-quality-frames", "1"}, {"--main-job-quality-frames takes 0 or a whole number from 2 to 3000"}, project},
        {{"--main-job-quality-frames", "3001"}, {"--main-job-quality-frames takes a whole number from 0 to 3000"}, project},
        {{"--projector-calibration"}, {"--projector-calibration needs a value"}, project},
        {{"--device", "kinect"}, {"--device takes none or depth-camera"}, project},
        {{"--device", "depth-camera", "--demo"}, {"--device connects a device for the commands, not for --demo or --main-job"}, project},
        {{"--answer", "maybe"}, {"--answer takes yes, no or cancel"}, project},
        {{"--projector-calibration", "a.qvr", "--projector-recalibration", "b.qvr"},
         {"one projector calibration run per call"},
         project},
        {{}, {(malformed / "project.kyrp").string() + ":"}, malformed},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--project", c.projectFolder.string(), "--log", (dir / "bad.log").string()};
        // The row's arguments come last, so that --run and --projector-calibration in their rows
        // really have nothing after them to take as a value.
        args.insert(args.end(), c.args.begin(), c.args.end());
        // All rows use the same log path. A log left by the row before would otherwise be read as
        // the result of this one.
        std::filesystem::remove(dir / "bad.log");
        const auto result = runHost(args, dir);
        // The row for the malformed project has no arguments, and front() on an empty vector is
        // undefined.
        const std::string what = c.args.empty() ? std::string("malformed project") : c.args.front();
        EXPECT_EQ(result.exitCode, 2) << what << "\n" << result.err;
        for (const auto& part : c.messageParts) {
            EXPECT_TRUE(contains(result.err, part)) << what << ": '" << part << "' not in: " << result.err;
        }
        EXPECT_FALSE(contains(readFile(dir / "bad.log"), "library attached")) << what;
    }
    // Checked once after all rows, so a failure here tells that some row wrote to the project but
    // not which one.
    EXPECT_EQ(readFile(project / "project.kyrp"), saved);
    EXPECT_EQ(readFile(malformed / "project.kyrp"), malformedText);
}

namespace {

namespace fs = std::filesystem;

// Every file and folder below `dir` with its content, but the host's captured output.
std::map<std::string, std::string> snapshot(const fs::path& dir)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        const std::string name = fs::relative(entry.path(), dir).string();
        // The names are relative to `dir`, so only the two capture files at the top are skipped; a
        // stdout.txt in a subfolder would still count.
        if (name == "stdout.txt" || name == "stderr.txt") continue;
        // Folders are recorded too, so a run that merely creates an empty folder is noticed.
        files[name] = entry.is_directory() ? std::string("<folder>") : readFile(entry.path());
    }
    return files;
}

// The names that `after` added, dropped or changed against `before`; empty when none.
std::string changes(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after)
{
    std::string text;
    for (const auto& [name, content] : after) {
        const auto it = before.find(name);
        if (it == before.end())
            text += "added " + name + "\n";
        else if (it->second != content)
            text += "changed " + name + "\n";
    }
    // The first loop walks only the names in `after`, so names that have vanished need this second
    // pass. For example, {a=1, b=2} against {b=3, c=4} gives "changed b", "added c", "removed a".
    for (const auto& [name, content] : before)
        if (!after.count(name)) text += "removed " + name + "\n";
    return text;
}

// `depth` object blocks inside each other, one a line, in a container file of `cls`.
std::string nestedFile(const std::string& cls, const std::string& open, const std::string& close, int depth)
{
    std::string text = "KyrFile 2 \n<O " + cls + ">\n";
    for (int i = 0; i < depth; ++i) text += open + "<O Container>\n";
    // Every opened block is closed again, so the depth is the only thing wrong with the file.
    for (int i = 0; i < depth; ++i) text += "</O>" + close + "\n";
    return text + "</O>\n";
}

// A project of one scan object whose transform holds the 16 numbers of `trafo`.
std::string scanWithTransform(const std::string& trafo)
{
    // The text of `trafo` goes in unchecked, so words such as nan and inf reach the host's number
    // reader as they are.
    return "KyrFile 2 \n<O RootObject>\n<C 0>\n<O PtSetObject>\n<A 10 \"name\" 0>\n<value> \"Scan 1\" </value>\n</A>\n"
           "<A 25 \"trafo\" 0>\n<value> " + trafo + " </value>\n</A>\n</O>\n</C>\n</O>\n";
}

const std::string kRegistrySection = "[HKCU\\x5CSoftware\\x5CTarq\\x5CKyr\\x5COptions]\n";

} // namespace

// Each row writes its inputs into a fresh folder (the registry is
// config/kyr/registry.ini, the data folder data/) and gives the arguments.
TEST(HostProgram, DamagedAndHostileInputIsRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* what;
        // Gets the row's empty folder, writes the input there and returns the host's arguments. An
        // empty list is a full case too: the registry and the settings file are read in a run
        // without any argument.
        std::function<std::vector<std::string>(const fs::path&)> prepare;
        std::vector<std::string> message;  // parts of stderr; "@" stands for the row's folder
    };
    const fs::path registry = fs::path("config") / "kyr" / "registry.ini";
    const fs::path settings = fs::path("data") / "settings.tcf";
    // The lambdas with [&] refer to `registry` and `settings` above, which must outlive the loop
    // that calls them. The plain [] ones use nothing but their parameter.
    const Case cases[] = {
        {"project nested 20000 levels",
         [](const fs::path& d) {
             writeFile(d / "p" / "project.kyrp", nestedFile("RootObject", "<C 0>", "</C>", 20000));
             return std::vector<std::string>{"--project", (d / "p").string()};
         },
         {"@/p/project.kyrp:259: objects nested deeper than 256 levels"}},
        {"settings file nested 30000 levels, no project",
         [&](const fs::path& d) {
             writeFile(d / settings, nestedFile("Options", "<F 0 \"f\">", "</F>", 30000));
             return std::vector<std::string>{};
         },
         {"@/data/settings.tcf:259: objects nested deeper than 256 levels"}},
        {"registry key path nested 600 levels",
         [&](const fs::path& d) {
             std::string path = "HKCU";
             for (int i = 0; i < 600; ++i) path += "\\x5Ck";
             writeFile(d / registry, "[" + path + "]\nx=1\n");
             return std::vector<std::string>{};
         },
         {"@/config/kyr/registry.ini:1: a key path deeper than 512 levels"}},
        {"registry value with a bad escape",
         [&](const fs::path& d) {
             // ZZ are no hexadecimal digits. This row and the next two put the same bad escape
             // into a value, a name and a section header, each of which has to be decoded.
             writeFile(d / registry, kRegistrySection + "trackingMaxFeatures=1\\xZZ\n");
             return std::vector<std::string>{};
         },
         {"@/config/kyr/registry.ini:2: bad escape '\\xZZ'"}},
        {"registry name with a bad escape",
         [&](const fs::path& d) {
             writeFile(d / registry, kRegistrySection + "tracking\\xZZ=1\n");
             return std::vector<std::string>{};
         },
         {"@/config/kyr/registry.ini:2: bad escape '\\xZZ'"}},
        {"registry section with a bad escape",
         [&](const fs::path& d) {
             writeFile(d / registry, "[HKCU\\xZZSoftware]\nx=1\n");
             return std::vector<std::string>{};
         },
         {"@/config/kyr/registry.ini:1: bad escape '\\xZZ'"}},
        {"settings file of another class",
         [&](const fs::path& d) {
             writeFile(d / settings, "KyrFile 2 \n<O Sequence>\n</O>\n");
             return std::vector<std::string>{};
         },
         {"@/data/settings.tcf:2: the file holds an object of class 'Sequence', expected 'Options'"}},
        {"--log FILE --run NoSuch",
         [](const fs::path& d) {
             // The old log is part of the snapshot, so a host that emptied it before checking
             // --run would show up as "changed keep.log".
             writeFile(d / "keep.log", "the log of an earlier run\n");
             return std::vector<std::string>{"--log", (d / "keep.log").string(), "--run", "NoSuch"};
         },
         {"--run NoSuch: unknown command token 'NoSuch'"}},
        {"--log a/b/h.log --script missing",
         [](const fs::path& d) {
             // Neither a nor a/b exists. If the host made the log's folders before finding the
             // script missing, the comparison would list them as added.
             return std::vector<std::string>{"--log", (d / "a" / "b" / "h.log").string(), "--script",
                                             (d / "none.txt").string()};
         },
         {"@/none.txt: cannot read the script file"}},
        {"malformed project in a folder without RawScans",
         [](const fs::path& d) {
             // The folder holds nothing but the project file, so a RawScans folder created before
             // the file was parsed would be reported as added.
             writeFile(d / "p" / "project.kyrp", "KyrFile 2 \n<O RootObject>\n<A 10 name 0><value> \"x\n");
             return std::vector<std::string>{"--project", (d / "p").string()};
         },
         {"@/p/project.kyrp:"}},
        {"project with text after its root",
         [](const fs::path& d) {
             writeFile(d / "p" / "project.kyrp", "KyrFile 2 \n<O RootObject>\n</O>\n<O RootObject>\n</O>\n");
             return std::vector<std::string>{"--project", (d / "p").string()};
         },
         {"@/p/project.kyrp:4: unexpected text after the block"}},
        {"project with a transform that is not finite",
         [](const fs::path& d) {
             writeFile(d / "p" / "project.kyrp", scanWithTransform("1 0 0 0 0 1 0 0 0 0 1 0 nan 0 0 1"));
             return std::vector<std::string>{"--project", (d / "p").string()};
         },
         {"@/p/project.kyrp: the transform of Scan 1 holds a value that is not finite"}},
        {"project with an infinite transform",
         [](const fs::path& d) {
             writeFile(d / "p" / "project.kyrp", scanWithTransform("1 0 0 0 0 1 0 0 0 0 inf 0 0 0 0 1"));
             return std::vector<std::string>{"--project", (d / "p").string()};
         },
         {"@/p/project.kyrp: the transform of Scan 1 holds a value that is not finite"}},
        {"project with a transform of 1e308",
         [](const fs::path& d) {
             // 1e308 is still a finite double, so the check for nan and inf lets it pass and only
             // the limit on the size catches it. It is the 13th of the 16 numbers, the x offset.
             writeFile(d / "p" / "project.kyrp", scanWithTransform("1 0 0 0 0 1 0 0 0 0 1 0 1e308 0 0 1"));
             return std::vector<std::string>{"--project", (d / "p").string()};
         },
         {"@/p/project.kyrp: the transform of Scan 1 holds 1e+308, beyond the 1e+09 metres"}},
        {"settings file with text after its block",
         [&](const fs::path& d) {
             writeFile(d / settings, "KyrFile 2 \n<O Options>\n</O>\nx\n");
             return std::vector<std::string>{};
         },
         {"@/data/settings.tcf:4: unexpected text after the block"}},
        {"--project names a regular file",
         [](const fs::path& d) {
             writeFile(d / "file", "x");
             return std::vector<std::string>{"--project", (d / "file").string()};
         },
         {"@/file: not a folder"}},
        {"--project inside a regular file",
         [](const fs::path& d) {
             // The parent of the requested folder is a regular file, so the folder can never be
             // created. The message names both paths, which is why it holds two "@".
             writeFile(d / "file", "x");
             return std::vector<std::string>{"--project", (d / "file" / "p").string()};
         },
         {"@/file/p: cannot be created: @/file is not a folder"}},
        {"project file is a folder",
         [](const fs::path& d) {
             // The path exists but as a folder, so a test for existence alone would not refuse it.
             fs::create_directories(d / "p" / "project.kyrp");
             return std::vector<std::string>{"--project", (d / "p").string()};
         },
         {"@/p/project.kyrp: not a regular file"}},
        {"RawScans is a file",
         [](const fs::path& d) {
             // There is no project.kyrp here: a wrong RawScans is refused even where no project
             // has been saved yet.
             writeFile(d / "p" / "RawScans", "x");
             return std::vector<std::string>{"--project", (d / "p").string()};
         },
         {"@/p/RawScans: not a folder"}},
        {"log file is a folder",
         [](const fs::path& d) {
             fs::create_directories(d / "log");
             return std::vector<std::string>{"--log", (d / "log").string()};
         },
         {"@/log: not a regular file"}},
        {"registry file is a folder",
         [&](const fs::path& d) {
             fs::create_directories(d / registry);
             return std::vector<std::string>{};
         },
         {"@/config/kyr/registry.ini: not a regular file"}},
        {"settings file is a folder",
         [&](const fs::path& d) {
             fs::create_directories(d / settings);
             return std::vector<std::string>{};
         },
         {"@/data/settings.tcf: not a regular file"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = scratchFolder("refused");
        const auto args = c.prepare(dir);
        // Taken after the row has written its input and before the host starts, so that only the
        // host's own changes count.
        const auto before = snapshot(dir);
        const auto result = runHost(args, dir);
        EXPECT_EQ(result.exitCode, 2) << result.err;
        // A copy, because the table is const and the placeholder is replaced in place.
        for (std::string part : c.message) {
            // Repeats until no "@" is left, since one message may name the row's folder more than
            // once.
            for (std::size_t at; (at = part.find('@')) != std::string::npos;) part.replace(at, 1, dir.string());
            EXPECT_TRUE(contains(result.err, part)) << "'" << part << "' not in: " << result.err;
        }
        EXPECT_EQ(changes(before, snapshot(dir)), "") << "a refused run changed files";
        // Together with the unchanged files this shows the order: all input is checked before the
        // plug-in is started.
        EXPECT_FALSE(contains(result.out, "Starting the plug-in")) << result.out;
    }
}

// A host log that cannot be written whole (a full disk; here a file size
// limit) fails the run, naming the log and the cause.
TEST(HostProgram, AHostLogThatCannotBeWrittenFailsTheRun)
{
    const fs::path dir = scratchFolder("log-full");
    const fs::path log = dir / "host.log";
    const auto result = HostTest::RunningHost({"--log", log.string(), "--dump-options"}, dir, {}, 800).wait();
    // The arguments are valid and the run does start, so this is exit code 1 and not the 2 of
    // refused input. "File too large" is the system's text for EFBIG, the error of a write beyond
    // the file size limit.
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_TRUE(contains(result.err, log.string() + ": the host log could not be written: File too large")) << result.err;
}

// A save that fails at exit is reported and ends with exit code 1; no partial file stays.
TEST(HostProgram, OptionsThatCannotBeSavedAtExitAreReported)
{
    struct Case {
        const char* what;
        const char* blocked;  // made a regular file, so nothing can be written below it
        std::vector<std::string> args;
        std::string message;
    };
    // Unlike the rows where registry.ini or settings.tcf is itself a folder, these are not refused
    // at the start. The missing file is noticed only when it has to be written, hence exit code 1.
    const Case cases[] = {
        {"registry below a regular file", "config", {}, "The options could not be saved to the registry @/config/kyr/registry.ini"},
        {"settings file below a regular file", "data", {"--", "-SaveOptions"}, "@/data/settings.tcf"},
        {"demonstration, registry below a regular file", "config", {"--demo"},
         "The options could not be saved to the registry @/config/kyr/registry.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = scratchFolder("unsaved");
        writeFile(dir / c.blocked, "x");
        const auto result = runHost(c.args, dir);
        EXPECT_EQ(result.exitCode, 1) << result.err;
        std::string message = c.message;
        // Replaces one "@" only, so each message in the table must hold exactly one; without any,
        // find gives npos and replace throws std::out_of_range.
        message.replace(message.find('@'), 1, dir.string());
        EXPECT_TRUE(contains(result.err, "kyr_host: the plug-in could not save its options")) << result.err;
        EXPECT_TRUE(contains(result.err, message)) << result.err;
        EXPECT_FALSE(contains(result.out, "Options saved")) << result.out;
        // The blocking file must survive: the host may not remove it to make room for the folder
        // it needs.
        EXPECT_EQ(readFile(dir / c.blocked), "x");
        EXPECT_EQ(KyrTestSupport::temporaryFilesBelow(dir), std::vector<fs::path>{});
    }
}
