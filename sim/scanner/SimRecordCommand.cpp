/*
 * Turns the arguments into a RecordingPlan, hands it to writeRecording and maps the outcome to an
 * exit code. The work runs in two stages with separate error handling: the first parses,
 * cross-checks the options and loads a scene file, the second records. The whole plan is therefore
 * settled before the recorder gets to create its folder. Progress and results go to `out`,
 * complaints to `err`.
 */
#include "sim/scanner/SimRecordCommand.h"

#include "sim/scanner/SimRecorder.h"
#include "sim/scanner/ToolArguments.h"
#include "sim/world/SceneFile.h"

#include <cstdint>
#include <exception>
#include <ostream>
#include <stdexcept>

namespace KyrSim {

namespace {

constexpr const char* kUsage =
    "usage: kyr_simrecord --out DIR [--name NAME] [--frames N] [--seed N] [--scene-seed N | --scene FILE]\n"
    "                     [--drop FIRST:COUNT] [--no-swing] [--colour-size WxH] [--quiet]\n";

template <class T>
T whole(const std::string& text, const std::string& option, T lo, T hi)
{
    return wholeArgument<T>(text, option, lo, hi);
}

// "A<sep>B" as two whole numbers.
template <class T>
std::pair<T, T> pairOf(const std::string& text, char sep, const std::string& option, T lo, T hi)
{
    // Splits at the first separator and holds both halves to the same range: "640x480" gives 640
    // and 480.
    const auto at = text.find(sep);
    if (at == std::string::npos)
        throw BadArgument(option + " takes two numbers joined by '" + std::string(1, sep) + "', not '" + text + "'");
    return {whole<T>(text.substr(0, at), option, lo, hi), whole<T>(text.substr(at + 1), option, lo, hi)};
}

} // namespace

int runSimRecord(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    RecordingPlan plan;
    plan.path.frames = 300;
    std::string folder, name = "sequence", sceneFile;
    bool quiet = false, sceneSeedGiven = false;
    try {
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string& a = args[i];
            // Steps `i` onto the option's value, so the loop's own ++i then moves on to the next
            // option. The following argument is taken whatever it looks like, even when it starts
            // with "--".
            const auto value = [&]() -> const std::string& {
                if (i + 1 >= args.size())
                    throw BadArgument(a + " needs a value");
                return args[++i];
            };
            if (a == "--out") {
                folder = value();
            } else if (a == "--name") {
                name = value();
            } else if (a == "--frames") {
                plan.path.frames = whole<int>(value(), a, 2, 100000);
            } else if (a == "--seed") {
                plan.path.seed = whole<std::uint64_t>(value(), a, 0, UINT64_MAX);
            } else if (a == "--scene-seed") {
                plan.sceneSeed = whole<std::uint64_t>(value(), a, 0, UINT64_MAX);
                sceneSeedGiven = true;
            } else if (a == "--scene") {
                sceneFile = value();
            } else if (a == "--drop") {
                std::tie(plan.dropFirst, plan.dropCount) = pairOf<int>(value(), ':', a, 0, 100000);
            } else if (a == "--no-swing") {
                plan.path.swingDeg = 0.0;
            } else if (a == "--colour-size") {
                const auto [w, h] = pairOf<int>(value(), 'x', a, 16, 8192);
                plan.rig.colorSize = cv::Size(w, h);
                plan.rig.colorFocal *= w / 1280.0;
            } else if (a == "--quiet") {
                quiet = true;
            } else {
                throw BadArgument("unknown argument '" + a + "'");
            }
        }
        if (folder.empty())
            throw BadArgument("--out is missing");
        if (!sceneFile.empty() && sceneSeedGiven)
            throw BadArgument("--scene and --scene-seed exclude each other");
        // Checked after the loop because --frames may follow --drop. With 300 frames, 290:10
        // passes (290 + 10 = 300) and 291:10 is refused.
        if (plan.dropCount > 0 && plan.dropFirst + plan.dropCount > plan.path.frames)
            throw BadArgument("--drop must lie inside the " + std::to_string(plan.path.frames) + " frames");
        if (!sceneFile.empty())
            plan.scene = sim::readSceneFile(sceneFile);
        // swingStart is a fraction of the loop, swingSeconds a duration. At 30 frames per second,
        // 300 frames last 10 s, so a 2 s swing starting at 0.5 ends at 7 s and stays; with 60
        // frames it would end at 3 s of a 2 s loop and is left out.
        const double loop = plan.path.frames / plan.path.framesPerSecond;
        if (plan.path.swingDeg != 0.0 && plan.path.swingStart * loop + plan.path.swingSeconds > loop) {
            plan.path.swingDeg = 0.0;
            out << "The loop is too short for the fast swing: left out\n";
        }
    } catch (const std::exception& e) {
        err << "kyr_simrecord: " << e.what() << '\n' << kUsage;
        return 2;
    }

    try {
        // `total` counts the frames that get written, without the dropped ones; the last one is
        // reported even when it is no multiple of 50.
        const RecordingFiles files = writeRecording(plan, folder, name, [&](int done, int total) {
            if (!quiet && (done % 50 == 0 || done == total))
                out << "frame " << done << " of " << total << '\n';
        });
        out << "Recorded " << files.frames << " frames into " << files.recording.string() << '\n'
            << "True poses: " << files.trajectory.string() << '\n'
            << "Scene: " << files.scene.string() << '\n'
            << "Calibration: " << files.calibration.string() << '\n';
        return 0;
    } catch (const std::invalid_argument& e) {
        // Has to precede the general handler, which would catch this type too and return 1 instead
        // of 2.
        err << "kyr_simrecord: " << e.what() << '\n' << kUsage;
        return 2;
    } catch (const std::exception& e) {
        err << "kyr_simrecord: " << e.what() << '\n';
        return 1;
    }
}

} // namespace KyrSim
