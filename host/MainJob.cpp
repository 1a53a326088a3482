#include "MainJob.h"

#include "CloudPicture.h"
#include "PluginLibrary.h"

#include "src/Processing/KyrMainJobApi.h"
#include "DurableFile/DurableFile.h"
#include "KyrDevice/VgCaptureDevice.h"
#include "KyrDevice/VgCaptureMgr.h"
#include "KyrFile/KyrFile.h"
#include "KyrFile/KyrQvr.h"
#include "TamLib/CommandInterf.h"
#include "TamLib/UIDispatcher.h"
#include "sim/scanner/PacedPath.h"
#include "sim/scanner/ScanTrajectory.h"
#include "sim/scanner/SimUsb.h"
#include "sim/scanner/WorldImageSource.h"
#include "sim/scoring/PlyCloud.h"
#include "sim/scoring/RunReport.h"
#include "sim/world/ScannerRig.h"
#include "sim/world/TrackingScene.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace KyrHost {

namespace {

namespace Tam = Tamv6m2p4i30t0;
using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Serves the user-interface queue, then gives the plug-in's threads the processor for a moment.
void serve(const std::function<void()>& idle)
{
    idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The plug-in's answers the job needs (KyrMainJobApi.h).
struct JobQueries {
    KyrJobWorkerIdleFunction workerIdle = nullptr;
    KyrJobFramesFunction frames = nullptr;
    KyrJobMarkersFunction markers = nullptr;

    explicit JobQueries(PluginLibrary& library)
        : workerIdle(reinterpret_cast<KyrJobWorkerIdleFunction>(library.findSymbol("KyrJobWorkerIdle"))),
          frames(reinterpret_cast<KyrJobFramesFunction>(library.findSymbol("KyrJobFrames"))),
          markers(reinterpret_cast<KyrJobMarkersFunction>(library.findSymbol("KyrJobMarkers")))
    {
    }

    // The frames of the project's last sequence.
    std::vector<KyrJobFrame> lastSequence() const
    {
        std::vector<KyrJobFrame> all;
        frames([](void* context, const KyrJobFrame* f) { static_cast<std::vector<KyrJobFrame>*>(context)->push_back(*f); },
               &all);
        if (all.empty()) return all;
        const int last = all.back().sequence;
        std::erase_if(all, [last](const KyrJobFrame& f) { return f.sequence != last; });
        return all;
    }

    // The ring markers of sequence `sequence`.
    std::vector<sim::FoundMarker> markersOf(int sequence) const
    {
        std::vector<KyrJobMarker> all;
        if (markers)
            markers([](void* context, const KyrJobMarker* m) { static_cast<std::vector<KyrJobMarker>*>(context)->push_back(*m); },
                    &all);
        std::vector<sim::FoundMarker> found;
        for (const KyrJobMarker& m : all)
            if (m.sequence == sequence) found.push_back({m.number, {m.position[0], m.position[1], m.position[2]}});
        return found;
    }
};

class Job {
public:
    Job(const MainJobSettings& settings, const JobQueries& queries, const std::function<void()>& idle, std::ostream& out)
        : m_settings(settings), m_queries(queries), m_idle(idle), m_out(out)
    {
    }

    // Executes the token on this (the user-interface) thread; nothing when
    // the plug-in does not offer it, else its result.
    std::optional<int> execute(const char* token)
    {
        Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(Vek_1_1::String(token));
        if (!command) return std::nullopt;
        Tam::StateContext context;
        const int result = command->execute(context);
        m_idle();
        if (result == Tam::CommandResult::NotAvailable) return std::nullopt;
        return result;
    }

    bool available(const char* token)
    {
        Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(Vek_1_1::String(token));
        Tam::StateContext context;
        return command && command->evaluate(context);
    }

    // Serves the user-interface queue until worker 4 has been idle across a pump.
    bool waitForWorker(const char* stage)
    {
        const auto start = Clock::now();
        int idleSeen = 0;
        while (idleSeen < 2) {
            m_idle();
            const int idle = m_queries.workerIdle(0.02);
            if (idle < 0) {
                m_out << "Main job: " << stage << ": the plug-in's processing thread is gone\n";
                return false;
            }
            idleSeen = idle == 1 ? idleSeen + 1 : 0;
            if (secondsSince(start) > m_settings.stageTimeoutSeconds) {
                m_out << "Main job: " << stage << " did not end within " << m_settings.stageTimeoutSeconds << " s\n";
                return false;
            }
        }
        return true;
    }

    // A stage: the command, then the plug-in's work it queued.
    bool stage(const char* name, const char* token, std::vector<sim::StageTime>& stages)
    {
        const auto start = Clock::now();
        const std::optional<int> result = execute(token);
        if (!result) {
            stages.push_back({name, std::nullopt, std::string(token) + " not available"});
            return true;
        }
        if (!waitForWorker(name)) return false;
        stages.push_back({name, secondsSince(start), *result == 0 ? "" : "result " + std::to_string(*result)});
        return true;
    }

    const MainJobSettings& m_settings;
    const JobQueries& m_queries;
    const std::function<void()>& m_idle;
    std::ostream& m_out;
};

// The newest file with the extension below the folder, written at or after `since`; empty when none.
std::filesystem::path newestFile(const std::filesystem::path& folder, const char* extension,
                                 std::filesystem::file_time_type since = std::filesystem::file_time_type::min())
{
    std::filesystem::path best;
    std::filesystem::file_time_type bestTime{};
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec); !ec && it != std::filesystem::end(it);
         it.increment(ec)) {
        if (!it->is_regular_file() || it->path().extension() != extension) continue;
        const auto time = it->last_write_time(ec);
        if (time >= since && (best.empty() || time > bestTime)) {
            best = it->path();
            bestTime = time;
        }
    }
    return best;
}

struct RecordedFrame {
    double seconds = 0.0;
    double irExposureMs = 0.0;
};

std::vector<RecordedFrame> readRecording(const std::filesystem::path& file)
{
    std::vector<RecordedFrame> frames;
    KyrQvr reader{KyrQvr::Settings{}};
    if (!reader.open(file.string())) return frames;
    while (reader.grab()) frames.push_back({reader.getTimestamp(), reader.currentFrameIrExposureTime(0)});
    return frames;
}

// The true pose of each recorded frame's colour camera (the camera the
// frames are tracked in): the capture that exposed it (the last one before
// its time stamp), stamped with the frame's time.
std::vector<sim::StampedPose> truthOf(const std::vector<RecordedFrame>& frames,
                                      const std::vector<KyrSim::CaptureTruth>& captures, const sim::ScannerRig& rig)
{
    const cv::Matx33d& R = rig.color->rotation();
    const cv::Vec3d t = rig.color->translation();
    std::vector<sim::StampedPose> truth;
    for (const RecordedFrame& f : frames) {
        const double ms = f.seconds * 1000.0 + 0.5;
        auto after = std::upper_bound(captures.begin(), captures.end(), ms,
                                      [](double t, const KyrSim::CaptureTruth& c) { return t < c.timeMs; });
        if (after == captures.begin()) continue;
        const KyrSim::CaptureTruth& c = *std::prev(after);
        const sim::Pose rigPose = KyrSim::WorldImageSource::rigPose(c.pose);
        truth.push_back(sim::StampedPose::fromWorldToRig(f.seconds, {R * rigPose.R, R * rigPose.t + t}));
    }
    return truth;
}

sim::RunFrame runFrame(const KyrJobFrame& f)
{
    sim::RunFrame r;
    r.pose.time = f.timestampSeconds;
    r.pose.position = {f.centre[0], f.centre[1], f.centre[2]};
    Eigen::Matrix3d axes;
    axes << f.axes[0], f.axes[1], f.axes[2], f.axes[3], f.axes[4], f.axes[5], f.axes[6], f.axes[7], f.axes[8];
    r.poseValid = (f.flags & 0x1) != 0 && axes.allFinite() && std::abs(axes.determinant() - 1.0) < 1e-3;
    r.pose.orientation = r.poseValid ? Eigen::Quaterniond(axes).normalized() : Eigen::Quaterniond::Identity();
    r.keyFrame = (f.flags & 0x20) != 0;
    r.irExposureMs = f.irExposureMs;
    return r;
}

void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::string error;
    if (!durable::writeText(file, text, &error)) throw std::runtime_error(error);
}

// Scores the exported cloud (when there is one) in the truth's world; the
// cloud comes back in that world, or empty when it cannot be scored.
sim::PlyCloud scoreExportedCloud(sim::RunReport& report, const std::filesystem::path& exported,
                                 const std::filesystem::path& folder, const sim::Scene& scene)
{
    report.cloudNote = "no exported point cloud";
    if (exported.empty()) return {};
    try {
        sim::PlyCloud cloud = sim::readPlyCloud(exported);
        report.files.push_back(std::filesystem::relative(exported, folder).string());
        if (!report.trajectory.poseAlignment) {
            report.cloudNote = "no trajectory alignment to bring the exported cloud into the world";
            return {};
        }
        // The cloud and the frames' poses lie in the model root's coordinates: the pose alignment maps them into the truth's.
        for (Eigen::Vector3d& p : cloud.points) p = report.trajectory.poseAlignment->apply(p);
        for (Eigen::Vector3d& n : cloud.normals) n = report.trajectory.poseAlignment->rotation * n;
        report.cloud = sim::scoreCloud(scene, cloud.points, cloud.rgb);
        report.normals = sim::scoreNormals(scene, cloud.points, cloud.normals);
        return cloud;
    } catch (const std::exception& e) {
        report.cloudNote = e.what();
        return {};
    }
}

// One line per ring marker of the scene (found or missing) and per found code
// the scene does not hold: its error and its found and true centres in the
// world (metres); empty fields where there is nothing to give.
std::string markersCsv(const sim::Scene& scene, const std::vector<sim::FoundMarker>& found,
                       const sim::MarkerScore& score, const sim::Similarity& toWorld)
{
    std::ostringstream out;
    out << "code,status,error_mm,found_x,found_y,found_z,true_x,true_y,true_z\n";
    char line[256];
    const auto position = [&](const Eigen::Vector3d& p) {
        std::snprintf(line, sizeof line, "%.6f,%.6f,%.6f", p.x(), p.y(), p.z());
        return std::string(line);
    };
    for (const sim::FoundMarker& f : found) {
        const auto scored = std::find_if(score.perCode.begin(), score.perCode.end(),
                                         [&](const std::pair<int, double>& c) { return c.first == f.code; });
        const auto truth = std::find_if(scene.markers().begin(), scene.markers().end(),
                                        [&](const sim::RingMarker& m) { return m.code == f.code; });
        out << f.code << (truth == scene.markers().end() ? ",unknown," : ",found,");
        if (scored != score.perCode.end()) {
            std::snprintf(line, sizeof line, "%.3f", scored->second * 1000.0);
            out << line;
        }
        out << ',' << position(toWorld.apply(f.position)) << ',';
        if (truth != scene.markers().end())
            out << position({truth->centre[0], truth->centre[1], truth->centre[2]});
        else
            out << ",,";
        out << '\n';
    }
    for (const sim::RingMarker& m : scene.markers())
        if (std::find(score.missing.begin(), score.missing.end(), m.code) != score.missing.end())
            out << m.code << ",missing,,,,," << position({m.centre[0], m.centre[1], m.centre[2]}) << '\n';
    return out.str();
}

} // namespace

bool runMainJob(PluginLibrary& library, const MainJobSettings& settings, const std::function<void()>& idle,
                std::ostream& out)
{
    const JobQueries queries(library);
    if (!queries.workerIdle || !queries.frames) {
        out << "Main job: the plug-in answers no questions about its work\n";
        return false;
    }
    Job job(settings, queries, idle, out);
    std::error_code ec;
    const Vek_1_1::String calibrations = KyrFile::getDataFolder(2) + Vek_1_1::String(L"/Calibrations");
    std::filesystem::create_directories(calibrations.stringAnsi(), ec);
    VgCaptureDevice::setCalibrationFolder(calibrations);

    KyrSim::ScanPathConfig path;
    path.frames = settings.frames;
    path.seed = settings.seed;
    const auto trajectory = std::make_shared<KyrSim::ScanTrajectory>(path);
    const auto paced = std::make_shared<KyrSim::PacedPath>(trajectory, trajectory->loopSeconds());
    const sim::Scene scene = sim::makeTrackingScene(settings.seed);
    const sim::ScannerRig rig = sim::makeScannerRig();
    const auto scanner = KyrSim::plugWorldScanner(rig, sim::makeDotPattern(), scene,
                                                  std::make_shared<KyrSim::SteadyClock>(), paced);
    out << "Main job: simulated scanner attached, a closed path of " << settings.frames << " frames ("
        << trajectory->loopSeconds() << " s of path), walked one frame period per frame the scanner delivers\n";
    const auto unplug = [&] {
        KyrSim::SimUsb::instance().unplug(scanner);
        VgCaptureMgr::poll();
        idle();
    };
    const auto opened = Clock::now();
    while (!job.available("KyrCmd:Record")) {
        VgCaptureMgr::poll();
        serve(idle);
        if (secondsSince(opened) > settings.waitForDeviceSeconds) {
            out << "Main job: the plug-in did not open the scanner within " << settings.waitForDeviceSeconds << " s\n";
            unplug();
            return false;
        }
    }

    sim::RunReport report;
    report.title = "Main job on the simulated scanner: " + std::to_string(settings.frames) + "-frame closed path, seed " +
                   std::to_string(settings.seed);
    // Recording: one loop of the path from the first recorded frame on.
    const auto recordStart = Clock::now();
    if (!job.execute("KyrCmd:Record")) {
        out << "Main job: KyrCmd:Record is not available\n";
        unplug();
        return false;
    }
    // The simulated hand moves one frame period along the path per frame the
    // scanner delivers, whatever the machine's frame rate: the pace follows
    // the rate of the last window. It rests at the start until the recording
    // has its first frame.
    const auto scannerSeconds = [&] { return scanner->trajectory().pathSeconds(scanner->nowMs()); };
    const double window = 2.0;
    std::size_t lastCaptures = 0;
    auto lastCheck = Clock::now();
    bool started = false;
    while (paced->pathSeconds(scannerSeconds()) < trajectory->loopSeconds()) {
        serve(idle);
        if (secondsSince(lastCheck) < (started ? window : 0.2)) continue;
        const std::size_t captures = scanner->captureLog().size();
        if (!started && !queries.lastSequence().empty()) {
            started = true;
        } else if (started) {
            const double rate = static_cast<double>(captures - lastCaptures) / secondsSince(lastCheck);
            paced->setPace(scannerSeconds(), rate / path.framesPerSecond);
        }
        lastCaptures = captures;
        lastCheck = Clock::now();
        // The recording runs on worker 4 until it is stopped: an idle worker
        // means it ended on its own (a write that failed, a lost device).
        if (started && queries.workerIdle(0.0) != 0) {
            out << "Main job: the recording ended before the path was done\n";
            break;
        }
        if (!started && secondsSince(recordStart) > settings.waitForDeviceSeconds) {
            out << "Main job: the recording took no frame within " << settings.waitForDeviceSeconds << " s\n";
            break;
        }
        if (secondsSince(recordStart) > settings.stageTimeoutSeconds) {
            out << "Main job: the recording did not finish the path within " << settings.stageTimeoutSeconds << " s\n";
            break;
        }
    }
    job.execute("KyrCmd:Stop");
    const bool recorded = job.waitForWorker("the recording");
    report.stages.push_back({"record (live, with saving)", secondsSince(recordStart), ""});
    unplug();
    if (!recorded) return false;

    if (!job.stage("process", "KyrCmd:Process", report.stages)) return false;
    const auto exportStart = std::filesystem::file_time_type::clock::now();
    if (!job.stage("export the point cloud", "KyrCmd:ExportCloud", report.stages) ||
        !job.stage("save the project", "KyrCmd:SaveProject", report.stages))
        return false;
    const std::filesystem::path exported = newestFile(settings.folder, ".ply", exportStart);

    // Scoring.
    const auto scoreStart = Clock::now();
    const std::filesystem::path recording = newestFile(settings.folder, ".qvr");
    // The device closes the recording after its last frame; give it time to finish the file.
    std::vector<RecordedFrame> recordedFrames;
    for (const auto waitStart = Clock::now(); !recording.empty() && recordedFrames.empty() && secondsSince(waitStart) < 30.0;)
        if ((recordedFrames = readRecording(recording)).empty()) serve(idle);
    if (sim::StageTime& record = report.stages.front(); record.seconds && *record.seconds > 0.0) {
        char rate[64];
        std::snprintf(rate, sizeof rate, "%zu frames recorded, %.1f per second", recordedFrames.size(),
                      static_cast<double>(recordedFrames.size()) / *record.seconds);
        record.note = rate;
    }
    const std::vector<sim::StampedPose> truth = truthOf(recordedFrames, scanner->captureLog(), rig);
    // The sequence's frames, and every delivered frame with what the sequence says of it.
    std::vector<sim::RunFrame> frames, delivered;
    const std::vector<KyrJobFrame> lastFrames = queries.lastSequence();
    for (const KyrJobFrame& f : lastFrames) frames.push_back(runFrame(f));
    for (const RecordedFrame& r : recordedFrames) {
        sim::RunFrame d;
        d.pose.time = r.seconds;
        for (const sim::RunFrame& f : frames)
            if (std::abs(f.pose.time - r.seconds) < 0.002) d = f;
        d.irExposureMs = r.irExposureMs;
        delivered.push_back(d);
    }
    for (const RecordedFrame& r : recordedFrames) report.irExposuresMs.push_back(r.irExposureMs);
    report.trajectory = sim::scoreTrajectory(frames, truth);
    if (!report.trajectory.ate)
        report.trajectoryNote = frames.empty()                          ? "the project kept no recorded sequence"
                                : report.trajectory.posedFrames == 0 ? "no frame has a pose"
                                                                     : "fewer than three posed frames";
    const sim::PlyCloud cloud = scoreExportedCloud(report, exported, settings.folder, scene);
    const std::vector<sim::FoundMarker> found =
        lastFrames.empty() ? std::vector<sim::FoundMarker>{} : queries.markersOf(lastFrames.front().sequence);
    // A project without markers scores as none found: every scene marker missing.
    if (!report.trajectory.poseAlignment)
        report.markersNote = "no trajectory alignment to bring the markers into the world";
    else
        report.markers = sim::markerError(scene, found, *report.trajectory.poseAlignment);

    std::vector<sim::StampedPose> estimated;
    std::vector<Eigen::Vector3d> truePositions, aligned;
    for (const sim::RunFrame& f : frames)
        if (f.poseValid) {
            estimated.push_back(f.pose);
            if (report.trajectory.alignment) aligned.push_back(report.trajectory.alignment->apply(f.pose.position));
        }
    for (const sim::StampedPose& p : truth) truePositions.push_back(p.position);
    const std::filesystem::path folder = settings.folder;
    try {
        sim::writeTum((folder / "trajectory.tum").string(), estimated);
        sim::writeTum((folder / "truth.tum").string(), truth);
        if (report.markers) {
            writeText(folder / "markers.csv",
                      markersCsv(scene, found, *report.markers, *report.trajectory.poseAlignment));
            report.files.push_back("markers.csv");
        }
        writeText(folder / "frames.csv",
                  sim::framesCsv(delivered, truth, report.trajectory.alignment.value_or(sim::Similarity{})));
        if (!cloud.points.empty() && !truth.empty() &&
            writeCloudPicture(cloud.points, cloud.rgb, truth.front().position, folder / "cloud.png"))
            report.picture = "cloud.png";
        const std::string svg = sim::trajectorySvg(truePositions, aligned);
        writeText(folder / "trajectory.svg", svg);
        report.stages.push_back({"score and report", secondsSince(scoreStart), ""});
        report.files.insert(report.files.begin(), {"report.txt", "trajectory.tum", "truth.tum", "frames.csv", "trajectory.svg"});
        if (!recording.empty()) report.files.push_back(std::filesystem::relative(recording, folder).string());
        writeText(folder / "report.html", sim::reportHtml(report, svg));
        const std::string text = sim::reportText(report);
        writeText(folder / "report.txt", text);
        out << text << "Report, trajectories and frame table written to " << folder.string() << '\n';
    } catch (const std::exception& e) {
        out << "Main job: " << e.what() << '\n';
        return false;
    }
    return !recordedFrames.empty();
}

} // namespace KyrHost
