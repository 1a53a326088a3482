/*
 * Turns a command line into one capture on disk and an exit code. parse fills an Arguments and
 * checks which options fit the kind; captureOf then builds that kind's plan and returns a call
 * holding its own copy of plan and folder. runSimCalib makes that call only after both have
 * succeeded, so arguments rejected by them leave no files. Settings are layered in a fixed order:
 * the plan's defaults or its full size, then the shared options through apply, then the count and
 * the options of the kind.
 */
#include "sim/calibration/CaptureCommand.h"

#include "sim/calibration/BoardFiles.h"
#include "sim/calibration/Captures.h"
#include "sim/scanner/ToolArguments.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <exception>
#include <functional>
#include <ostream>
#include <stdexcept>

namespace sim {

namespace {

constexpr const char* kUsage =
    "usage: kyr_simcalib --kind KIND --out DIR [--seed N] [--full] [--count N] [--pattern full|reduced]\n"
    "                    [--perturb NAME[:CH]=V[,V...]]... [--perturb-set SET]... [--no-perturb]\n"
    "                    [--observations-only] [--date YYYY-MM-DD] [--quiet]\n"
    "                    [--move-marker I:DX,DY,DZ] [--drop-marker I]   (quality-room)\n"
    "                    [--pattern-drift DX,DY] [--wall-only]          (test-scene)\n"
    "  KIND: rig, single-board, multi-board, infield, projector, test-scene, quality-room\n";

using KyrSim::BadArgument;
using KyrSim::wholeArgument;

// Empty strings and a count of 0 mean "not given", so the plan's own value stays. roomFaults notes
// that a marker option was used, and patternDrift is optional so that a drift of 0,0 still counts
// as given.
struct Arguments {
    std::string kind, folder;
    std::uint64_t seed = 1;
    bool full = false, quiet = false, observationsOnly = false, noPerturb = false;
    int count = 0; // 0: the plan's own
    std::string pattern, date;
    std::vector<Perturbation> perturbations;
    QualityRoomFaults faults;
    bool roomFaults = false;
    std::optional<cv::Vec2d> patternDrift; // projector pixels per frame
    bool wallOnly = false;
};

// "DX,DY": two finite numbers, projector pixels.
cv::Vec2d parseDrift(const std::string& text, const std::string& option)
{
    double dx = 0, dy = 0;
    char rest = 0;
    // The trailing %c catches leftovers: "1,2" converts two items, "1,2x" three and "1" only one.
    // The finite checks are needed because %lf also reads "nan" and "inf".
    if (std::sscanf(text.c_str(), "%lf,%lf%c", &dx, &dy, &rest) != 2 || !std::isfinite(dx) || !std::isfinite(dy))
        throw BadArgument(option + " takes DX,DY (projector pixels per frame), not '" + text + "'");
    return {dx, dy};
}

// A repeated option overwrites its earlier value, except the perturbations, which add up in
// command-line order.
Arguments parse(const std::vector<std::string>& args)
{
    Arguments a;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Steps i past the value so that the loop does not read it as an option. `arg` stays bound
        // to the option itself, so messages name it correctly even after the step. The value is
        // taken as it stands: "--out --full" makes "--full" the folder.
        const auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size())
                throw BadArgument(arg + " needs a value");
            return args[++i];
        };
        if (arg == "--kind")
            a.kind = value();
        else if (arg == "--out")
            a.folder = value();
        else if (arg == "--seed")
            a.seed = wholeArgument<std::uint64_t>(value(), arg, 0, UINT64_MAX);
        else if (arg == "--full")
            a.full = true;
        else if (arg == "--count")
            a.count = wholeArgument<int>(value(), arg, 1, 100000);
        else if (arg == "--pattern") {
            a.pattern = value();
            if (a.pattern != "full" && a.pattern != "reduced")
                throw BadArgument("--pattern takes full or reduced, not '" + a.pattern + "'");
        } else if (arg == "--perturb")
            a.perturbations.push_back(parsePerturbation(value()));
        else if (arg == "--perturb-set") {
            const std::vector<Perturbation> set = perturbationPreset(value());
            a.perturbations.insert(a.perturbations.end(), set.begin(), set.end());
        } else if (arg == "--no-perturb")
            a.noPerturb = true;
        else if (arg == "--observations-only")
            a.observationsOnly = true;
        else if (arg == "--date") {
            a.date = value();
            boardDate(a.date); // checks the form
        } else if (arg == "--move-marker") {
            parseMovedMarker(value(), arg, a.faults);
            a.roomFaults = true;
        } else if (arg == "--drop-marker") {
            a.faults.missingMarker = wholeArgument<int>(value(), arg, 0, 15);
            a.roomFaults = true;
        } else if (arg == "--pattern-drift")
            a.patternDrift = parseDrift(value(), arg);
        else if (arg == "--wall-only")
            a.wallOnly = true;
        else if (arg == "--quiet")
            a.quiet = true;
        else
            throw BadArgument("unknown argument '" + arg + "'");
    }
    // These checks wait until the loop is done so that the order of options does not matter:
    // "--wall-only --kind test-scene" is accepted.
    if (a.kind.empty())
        throw BadArgument("--kind is missing");
    if (a.folder.empty())
        throw BadArgument("--out is missing");
    if (a.roomFaults && a.kind != "quality-room")
        throw BadArgument("--move-marker and --drop-marker are for the quality-room kind");
    if ((a.patternDrift || a.wallOnly) && a.kind != "test-scene")
        throw BadArgument("--pattern-drift and --wall-only are for the test-scene kind");
    return a;
}

// The arguments every kind shares, applied to its plan's settings.
void apply(const Arguments& a, CaptureSettings& s)
{
    s.seed = a.seed;
    // Clearing comes before adding, so --no-perturb drops the plan's own perturbations but keeps
    // those from --perturb and --perturb-set, wherever it stands on the command line.
    if (a.noPerturb)
        s.perturbations.clear();
    s.perturbations.insert(s.perturbations.end(), a.perturbations.begin(), a.perturbations.end());
    s.images = !a.observationsOnly;
    if (!a.date.empty())
        s.date = a.date;
    if (a.pattern == "full")
        s.rig.doe.size = DoeConfig::Size::Full;
    else if (a.pattern == "reduced")
        s.rig.doe.size = DoeConfig::Size::Reduced;
}

// Plan must offer a static full() and a `settings` member. The shared options go on last and so
// win over both sizes.
template <class Plan>
Plan planOf(const Arguments& a)
{
    Plan plan = a.full ? Plan::full() : Plan();
    apply(a, plan.settings);
    return plan;
}

// The capture the arguments ask for, as a call that writes it.
std::function<CaptureFiles()> captureOf(const Arguments& a)
{
    const std::filesystem::path folder = a.folder;
    // parse accepts counts from 1 to 100000, so 0 can only mean that --count was not given.
    const int n = a.count;
    // This kind has bare settings and no plan, so --full and --count have no effect on it.
    if (a.kind == "rig") {
        CaptureSettings s;
        apply(a, s);
        return [s, folder] { return writeRigFiles(s, folder); };
    }
    if (a.kind == "single-board") {
        SingleBoardPlan p = planOf<SingleBoardPlan>(a);
        p.views = n ? n : p.views;
        return [p, folder] { return writeSingleBoardCapture(p, folder); };
    }
    if (a.kind == "multi-board") {
        MultiBoardPlan p = planOf<MultiBoardPlan>(a);
        p.positions = n ? n : p.positions;
        return [p, folder] { return writeMultiBoardCapture(p, folder); };
    }
    if (a.kind == "infield") {
        InfieldPlan p = planOf<InfieldPlan>(a);
        p.targets = n ? n : p.targets;
        // Capped after the count is applied: with --count 2 at most two frames are blurred.
        p.blurredFrames = std::min(p.blurredFrames, p.targets);
        return [p, folder] { return writeInfieldCapture(p, folder); };
    }
    if (a.kind == "projector") {
        ProjectorPlan p = planOf<ProjectorPlan>(a);
        if (n) {
            // --count 10 gives 10 bright frames and 7 full-pattern ones, as the division rounds
            // down; --count 1 gives 2 and 0.
            p.brightFrames = std::max(2, n);
            p.allFrames = n * 3 / 4;
        }
        return [p, folder] { return writeProjectorCapture(p, folder); };
    }
    if (a.kind == "test-scene") {
        TestScenePlan p = planOf<TestScenePlan>(a);
        p.frames = n ? std::max(2, n) : p.frames;
        p.spheres = !a.wallOnly;
        // Needs the final p.frames, as it adds one shift per frame. The shift is measured from
        // frame 0: a drift of 0.5,0 over four frames gives 0, 0.5, 1 and 1.5 pixels in x.
        if (a.patternDrift)
            for (int k = 0; k < p.frames; ++k)
                p.patternShift.push_back(*a.patternDrift * static_cast<double>(k));
        return [p, folder] { return writeTestSceneCapture(p, folder); };
    }
    if (a.kind == "quality-room") {
        QualityRoomPlan p = planOf<QualityRoomPlan>(a);
        p.frames = n ? std::max(2, n) : p.frames;
        p.faults = a.faults;
        return [p, folder] { return writeQualityRoomCapture(p, folder); };
    }
    // Kinds are checked only here, so parse accepts an unknown one, and this throw still comes
    // before anything is written.
    throw BadArgument("unknown kind '" + a.kind + "'");
}

} // namespace

// The first try covers reading the arguments, the second the writing. The writers check their
// plans as well, so an invalid_argument from the second also prints the usage and returns 2, while
// other exceptions there return 1.
int runSimCalib(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    std::function<CaptureFiles()> capture;
    // Kept outside the try because the Arguments object is gone by the time the files are listed.
    bool quiet = false;
    try {
        const Arguments a = parse(args);
        quiet = a.quiet;
        capture = captureOf(a);
    } catch (const std::invalid_argument& e) {
        err << "kyr_simcalib: " << e.what() << '\n' << kUsage;
        return 2;
    }
    try {
        const CaptureFiles files = capture();
        if (!quiet) {
            out << "Made " << files.frames << " frames in " << files.folder.string() << '\n';
            // Skips empty paths: with --observations-only there is no recording, and no line for
            // it.
            const auto list = [&](const char* what, const std::filesystem::path& p) {
                if (!p.empty())
                    out << what << ": " << p.string() << '\n';
            };
            list("Recording", files.recording);
            list("Truth", files.truth);
            list("Scanner's calibration", files.deviceCalibration);
            list("True calibration", files.trueCalibration);
            for (const auto& p : files.boardFiles)
                list("Board file", p);
            for (const auto& p : files.otherFiles)
                list("File", p);
        }
        return 0;
    } catch (const std::invalid_argument& e) {
        err << "kyr_simcalib: " << e.what() << '\n' << kUsage;
        return 2;
    } catch (const std::exception& e) {
        err << "kyr_simcalib: " << e.what() << '\n';
        return 1;
    }
}

} // namespace sim
