/*
 * Turns the argument vector into one HostCommandLine record and builds the help text for the same
 * options. Parsing walks argv once from left to right, and a refused argument leaves as
 * std::invalid_argument, so the caller gets either a finished record or none. Numbers and fixed
 * word choices are checked on the way, while file and folder names are stored without touching the
 * disk. The help text joins a fixed option list with the help of the script verb table and needs
 * no earlier parse. The option list and the parser share no table, so a new option or a changed
 * limit has to be entered in both.
 */
#include "HostCommandLine.h"

#include "ScriptVerbs.h"

#include <stdexcept>
#include <string>
#include <string_view>

namespace KyrHost {

namespace {

// The text as a whole number from `low` to `high`; throws std::invalid_argument naming the option.
std::uint64_t wholeNumber(const std::string& text, std::uint64_t low, std::uint64_t high, std::string_view option)
{
    // Count of characters stoull consumed. It stays 0 when the conversion is skipped or throws,
    // which the length test below turns into a refusal.
    std::size_t used = 0;
    unsigned long long number = 0;
    try {
        // A leading sign must not reach stoull: it accepts a minus and wraps the result, so with
        // 64 bits "-18446744073709551615" would arrive as 1 and pass a range check.
        if (!text.empty() && text.front() != '-' && text.front() != '+') number = std::stoull(text, &used);
    } catch (const std::exception&) {
        // Text without digits ("abc") and a number too large for the type both end here, so the
        // user gets the message with the allowed range instead of the library's own exception
        // text.
        used = 0;
    }
    // Comparing the consumed length with the whole text refuses trailing characters: "12x" gives
    // used 2 against size 3. Empty text needs its own test, because there used and size are both 0
    // and the number 0 would pass wherever `low` is 0.
    if (text.empty() || used != text.size() || number < low || number > high)
        throw std::invalid_argument(std::string(option) + " takes a whole number from " + std::to_string(low) + " to " +
                                    std::to_string(high));
    return number;
}

} // namespace

// Options may come in any order. A repeated single-value option overwrites the earlier one, except
// the projector calibration pair, which is refused; --run and --script add to their lists. Throws
// std::invalid_argument with a message meant for the user.
HostCommandLine parseCommandLine(int argc, char** argv)
{
    HostCommandLine line;
    // argc can be 0 and argv[0] can be null, so a fixed name stands in then.
    line.program = argc > 0 && argv[0] ? argv[0] : "kyr_host";
    // Fetches the word after an option and moves the caller's index onto it, which is why `i` is
    // taken by reference: the loop's own increment then steps past the value. Call it once per
    // option, since a second call would consume another word.
    auto value = [&](int& i, std::string_view option) -> std::string {
        // An empty word counts as a missing value. A word that starts with dashes is taken as the
        // value, so "--log --demo" sets the log to "--demo" and does not start the demonstration.
        if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
            throw std::invalid_argument(std::string(option) + " needs a value");
        }
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            // The words after the separator are copied unchecked, so plug-in arguments may be
            // empty or spelled like the host's own options.
            for (++i; i < argc; ++i) line.pluginArguments.emplace_back(argv[i]);
            // `arg` still holds "--" here; without leaving the loop it would fall through the
            // chain below and be refused as unknown.
            break;
        }
        if (arg == "--project") {
            line.project = value(i, arg);
        } else if (arg == "--plugin") {
            line.plugin = value(i, arg);
        } else if (arg == "--log") {
            line.log = value(i, arg);
        } else if (arg == "--factory-calibration") {
            line.factoryCalibration = value(i, arg);
        } else if (arg == "--run") {
            // Lines from --run and files from --script go into two separate lists. Each keeps its
            // own order, but how the two kinds were mixed on the command line is not recorded.
            line.runTokens.push_back(value(i, arg));
        } else if (arg == "--script") {
            line.scripts.emplace_back(value(i, arg));
        } else if (arg == "--demo") {
            line.demo = true;
        } else if (arg == "--main-job") {
            line.mainJob = true;
        } else if (arg == "--main-job-frames") {
            // The upper limit makes the narrowing to int lossless. At the 8 frames per second
            // named in the help, 24 to 3000 frames last 3 to 375 seconds.
            line.mainJobFrames = static_cast<int>(wholeNumber(value(i, arg), 24, 3000, "--main-job-frames"));
        } else if (arg == "--main-job-seed") {
            line.mainJobSeed = wholeNumber(value(i, arg), 0, 4294967295ull, "--main-job-seed");
        } else if (arg == "--main-job-true-calibration") {
            line.mainJobTrueCalibration = true;
        } else if (arg == "--main-job-reference") {
            line.mainJobReference = value(i, arg);
        } else if (arg == "--main-job-quality-frames") {
            const auto frames = wholeNumber(value(i, arg), 0, 3000, arg);
            // The accepted values have a gap that wholeNumber cannot express: 0 switches the
            // quality check off, 2 to 3000 is a path length, and 1 is refused here.
            if (frames == 1) throw std::invalid_argument("--main-job-quality-frames takes 0 or a whole number from 2 to 3000");
            line.mainJobQualityFrames = static_cast<int>(frames);
        } else if (arg == "--main-job-quality-move-marker") {
            // The fault is parsed and tried on a local object, and `line` receives it only after
            // both calls have returned. The room built is thrown away; it is made just for the
            // exception it may raise, so a bad shift is reported during parsing and not after a
            // long scan.
            sim::QualityRoomFaults faults;
            sim::parseMovedMarker(value(i, arg), std::string(arg), faults);
            sim::makeQualityRoom(1, sim::kQualityRoomDotRadius, faults); // refuses a shift off the wall
            line.mainJobQualityFaults = faults;
        } else if (arg == "--main-job-no-editing") {
            line.mainJobEditing = false;
        } else if (arg == "--check-project") {
            line.checkProject = value(i, arg);
        } else if (arg == "--dump-options") {
            line.dumpOptions = true;
        } else if (arg == "--list-scans") {
            line.listScans = true;
        } else if (arg == "--ui-style") {
            const std::string style = value(i, arg);
            if (style != "0" && style != "1") throw std::invalid_argument("--ui-style takes 0 or 1");
            // Only "0" and "1" get past the check above, so the else branch means exactly "0".
            line.uiStyle = style == "1" ? 1 : 0;
        } else if (arg == "--live-pictures") {
            line.livePictures = value(i, arg);
        } else if (arg == "--export-cloud") {
            line.exportCloud = value(i, arg);
        } else if (arg == "--clipping-box") {
            line.clippingBox = value(i, arg);
        } else if (arg == "--projector-calibration" || arg == "--projector-recalibration") {
            // Both projector options share one recording field, so a second one of either kind is
            // refused instead of silently replacing the first.
            if (line.projectorRecording) throw std::invalid_argument("one projector calibration run per call");
            line.projectorRecording = value(i, arg);
            // The two options differ only in this type: 1 for the calibration, 3 for the
            // recalibration.
            line.projectorCalibrationType = arg == "--projector-calibration" ? 1 : 3;
        } else if (arg == "--device") {
            const std::string device = value(i, arg);
            if (device != "none" && device != "depth-camera")
                throw std::invalid_argument("--device takes none or depth-camera");
            line.device = device == "depth-camera" ? HostDevice::DepthCamera : HostDevice::None;
        } else if (arg == "--answer") {
            const std::string answer = value(i, arg);
            if (answer != "yes" && answer != "no" && answer != "cancel")
                throw std::invalid_argument("--answer takes yes, no or cancel");
            // After the check above, the last branch can only be "cancel".
            line.answer = answer == "yes" ? QuestionAnswer::Yes : answer == "no" ? QuestionAnswer::No : QuestionAnswer::Cancel;
        } else if (arg == "--help" || arg == "-h") {
            // Only sets a flag; parsing goes on, so an unknown argument after --help still throws.
            line.help = true;
        } else {
            throw std::invalid_argument("unknown argument '" + std::string(arg) + "' (see --help)");
        }
    }
    // Tested after the loop because the options may come in either order. The value decides, not
    // the option's presence: "--device none --demo" is accepted.
    if (line.device != HostDevice::None && (line.demo || line.mainJob))
        throw std::invalid_argument("--device connects a device for the commands, not for --demo or --main-job");
    return line;
}

namespace {
// The ranges and defaults in this text are written out by hand. The ranges repeat the limits
// passed to wholeNumber above, so change both together.
const char* optionsText()
{
    return "usage: kyr_host [--project DIR] [--plugin PATH] [--log FILE] [--run TOKEN]... [--script FILE]...\n"
           "                [--demo] [--live-pictures DIR] [--main-job [--main-job-frames N] [--main-job-seed N]\n"
           "                [--main-job-true-calibration] [--main-job-reference DIR] [--main-job-quality-frames N]\n"
           "                [--main-job-quality-move-marker I:DX,DY,DZ] [--main-job-no-editing]]\n"
           "                [--dump-options]"
           " [--check-project FILE] [--list-scans] [--ui-style 0|1] [--export-cloud FILE]\n"
           "                [--clipping-box X0,Y0,Z0,X1,Y1,Z1] [--factory-calibration FILE]\n"
           "                [--projector-calibration RECORDING | --projector-recalibration RECORDING]\n"
           "                [--device none|depth-camera] [--answer yes|no|cancel] [-- PLUGIN-ARGUMENTS...]\n"
           "  --project DIR   open the project in DIR (a new one when DIR holds none) and save it there at exit\n"
           "  --plugin PATH   the plug-in library (default: lib/KyrPlugin.so beside the program's folder)\n"
           "  --log FILE      write the host log to FILE\n"
           "  --run LINE      one script line: a command token or a verb (several allowed, in order)\n"
           "  --script FILE   the script lines of FILE, one action a line, '#' starts a comment (see below)\n"
           "  --demo          start up, show the options, run \"Kyr:ToggleView\" through the dispatcher, print the\n"
           "                  project tree, save and reopen the project, compare, shut down saving the options\n"
           "  --live-pictures DIR  with --demo: save every live picture of the live loop's runs as a PNG file in DIR\n"
           "  --main-job      with --project: the main job on the simulated scanner (record a closed path,\n"
           "                  process, export, save), scored against the simulator; the report and the\n"
           "                  trajectories are written into the project folder\n"
           "  --main-job-frames N  frames of the main job's path at 8 frames per second (24 to 3000, default 300)\n"
           "  --main-job-seed N  the seed of the main job's path and scene (0 to 4294967295, default 1); a seed\n"
           "                  gives the same recording, trajectory and cloud on every run\n"
           "                  Before it scans, the scanner is calibrated: the factory's single-board camera and\n"
           "                  projector pattern calibrations, then, after a drift, the in-field calibration;\n"
           "                  it scans with what they saved\n"
           "  --main-job-true-calibration  the main job's scanner holds the simulator's true calibration\n"
           "                  (no calibration runs)\n"
           "  --main-job-reference DIR  the project folder of a main job of the same seed with the true\n"
           "                  calibration: its figures stand beside this run's in the report\n"
           "  --main-job-quality-frames N  after the scan, the same scanner scans the quality room on a path of N\n"
           "                  frames and \"KyrCmd:FinalQualityCheck\" judges it (0: no quality check; default 200,\n"
           "                  0 with --main-job-true-calibration)\n"
           "  --main-job-quality-move-marker I:DX,DY,DZ  the quality room's corner marker I (0 to 15, wall by wall)\n"
           "                  is printed DX,DY,DZ mm off its place on its wall, while the room's files keep it\n"
           "  --main-job-no-editing  leave out the editing stage (split, delete, process again, XML, mesh and\n"
           "                  virtual scans on the saved scan)\n"
           "  --check-project FILE  with --project: the opened project (tree and scans) must equal the record\n"
           "                  FILE that the main job wrote of the project it saved (\"saved-project.txt\")\n"
           "  --dump-options  print the plug-in's options after start-up (name, type, value per line)\n"
           "  --list-scans    after the commands, load every scan of the project and print one line per scan:\n"
           "                  \"scan NAME ID ROWSxCOLUMNS DIGEST\" (DIGEST: FNV-1a 64 of the point records in\n"
           "                  grid order, hexadecimal), or \"scan NAME ID error CODE\" when it cannot be loaded\n"
           "  --export-cloud FILE  the file the host's point-cloud exporter (\"PtSetFolder:ExportScanPointClouds\",\n"
           "                  run by \"KyrCmd:ExportCloud\") writes: a binary PLY (.ply) of the selected scans; an\n"
           "                  existing file is replaced only when it is an earlier export\n"
           "  --clipping-box X0,Y0,Z0,X1,Y1,Z1  the box the host's \"View3d:CreateClippingBox\" (run by\n"
           "                  \"KyrCmd:CreateClippingBox\") adds, in model coordinates (metres); without it the box\n"
           "                  around all scan points. \"KyrCmd:CreateMesh\" meshes the points inside the boxes and\n"
           "                  keeps the mesh in the project folder as Meshes/Mesh.N.ply\n"
           "  --factory-calibration FILE  after the commands: the scanner's single-board factory camera\n"
           "                  calibration on the recording FILE played back (its calibration file and board file\n"
           "                  \"calibParams.yml\" beside it); prints the run's result (1 calibrated and stored)\n"
           "  --ui-style N    the host's user-interface style: 1 (default) or 0 (classic)\n"
           "  --projector-calibration RECORDING  the projector pattern calibration on the simulated scanner\n"
           "                  replaying RECORDING (a projector capture of kyr_simcalib; the scanner's calibration\n"
           "                  is taken from the recording's folder, the run's board and DOE files from the\n"
           "                  calibration data's input folder), quiet; prints the result, the report and, when\n"
           "                  it was made, the report's PDF. Result 1 or 7 exits 0.\n"
           "                  Plug-in start arguments named after the run's device settings (for example\n"
           "                  -ProjectorCalCenterBeamWindowPositionY=0 -MinProjCalibPoints=6000) replace them\n"
           "  --projector-recalibration RECORDING  the same for the recalibration of the beams (result 1 or 7)\n"
           "  --device D      the device connected while the commands run: none (default) or depth-camera, the\n"
           "                  simulated depth camera (SR300, 602) whose colour camera looks at the printed 5 x 3\n"
           "                  circle grid on a wall, held still now and then at a new pose; \"KyrCmd:Calibrate\"\n"
           "                  then runs its interactive calibration, and after the commands the saved device\n"
           "                  calibration is scored against the camera's true lens\n"
           "  --answer A      the answer to the plug-in's questions that no script line answers: cancel\n"
           "                  (default), yes or no\n"
           "  --              the arguments after it are passed to the plug-in's start-up\n";
}
} // namespace

// The pointer belongs to a static string: callers must not free it, and it stays valid until the
// program's static objects are destroyed.
const char* usageText()
{
    // Built once, on the first call, by a lambda run on the spot; later calls return the same
    // text.
    static const std::string text = [] {
        std::string t = optionsText();
        t += "\nScript lines (--run, --script): what a user's hands do in the host, one action a line. Words with\n"
             "blanks are quoted (\"Seq 1\"); every line is checked before anything runs (a bad line: exit 2).\n"
             "  TOKEN                a command token: evaluated first, refused when disabled (exit 1), else run\n";
        // Verb lines come from the table itself, so a verb added there shows up in the help
        // without a change here.
        for (const ScriptVerb& verb : scriptVerbs()) t += std::string("  ") + verb.help + "\n";
        t += "CONTROL is a control id or its label text; PATH a project-tree path from the root or an object's\n"
             "name. Answers wait in script order for the next box of their kind; one left unused fails the run.\n";
        return t;
    }();
    return text.c_str();
}

} // namespace KyrHost
