#include "MainJob.h"

#include "CalibrationChain.h"
#include "CloudPicture.h"
#include "EditingStage.h"
#include "NewestFile.h"
#include "PluginLibrary.h"
#include "QualityStage.h"
#include "ScanComparison.h"

#include "src/Processing/KyrMainJobApi.h"
#include "DurableFile/DurableFile.h"
#include "KyrDevice/VgCaptureDevice.h"
#include "KyrDevice/VgCaptureMgr.h"
#include "KyrFile/KyrFile.h"
#include "KyrFile/KyrQvr.h"
#include "TamLib/CommandInterf.h"
#include "TamLib/Models.h"
#include "TamLib/UIDispatcher.h"
#include "sim/calibration/RigTruth.h"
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
#include <cstdlib>
#include <fstream>
#include <functional>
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
constexpr const char* kRecordStage = "record (live, with saving)";
constexpr const char* kQualityRecordStage = "quality room: record";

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
    KyrJobWorkerIdleFunction deviceWorkerIdle = nullptr;
    KyrJobFramesFunction frames = nullptr;
    KyrJobMarkersFunction markers = nullptr;

    explicit JobQueries(PluginLibrary& library)
        : workerIdle(reinterpret_cast<KyrJobWorkerIdleFunction>(library.findSymbol("KyrJobWorkerIdle"))),
          deviceWorkerIdle(reinterpret_cast<KyrJobWorkerIdleFunction>(library.findSymbol("KyrJobDeviceWorkerIdle"))),
          frames(reinterpret_cast<KyrJobFramesFunction>(library.findSymbol("KyrJobFrames"))),
          markers(reinterpret_cast<KyrJobMarkersFunction>(library.findSymbol("KyrJobMarkers")))
    {
    }

    bool complete() const { return workerIdle && deviceWorkerIdle && frames; }

    // The frames of the project's newest sequence: the one holding the
    // latest frame (a sequence not processed yet may come before the
    // processed ones in the project's order).
    std::vector<KyrJobFrame> lastSequence() const
    {
        std::vector<KyrJobFrame> all;
        frames([](void* context, const KyrJobFrame* f) { static_cast<std::vector<KyrJobFrame>*>(context)->push_back(*f); },
               &all);
        if (all.empty()) return all;
        const int last = std::max_element(all.begin(), all.end(), [](const KyrJobFrame& a, const KyrJobFrame& b) {
                             return a.timestampSeconds < b.timestampSeconds;
                         })->sequence;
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

// The newest file with the extension below the folder, written at or after `since`; empty when none.
std::filesystem::path newestFile(const std::filesystem::path& folder, const char* extension,
                                 std::filesystem::file_time_type since = std::filesystem::file_time_type::min())
{
    return newestFileWhere(folder, [extension](const std::filesystem::path& p) { return p.extension() == extension; },
                           since);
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

// The capture that exposed a frame stamped `seconds` (the last one whose
// exposure lay before the stamp); end() when none.
std::vector<KyrSim::CaptureTruth>::const_iterator exposingCapture(const std::vector<KyrSim::CaptureTruth>& captures,
                                                                  double seconds)
{
    const double ms = seconds * 1000.0 + 0.5;
    const auto after = std::upper_bound(captures.begin(), captures.end(), ms,
                                        [](double t, const KyrSim::CaptureTruth& c) { return t < c.timeMs; });
    return after == captures.begin() ? captures.end() : std::prev(after);
}

// The true pose of each recorded frame's colour camera (the camera the
// frames are tracked in), stamped with the frame's time.
std::vector<sim::StampedPose> truthOf(const std::vector<RecordedFrame>& frames,
                                      const std::vector<KyrSim::CaptureTruth>& captures, const sim::ScannerRig& rig)
{
    const cv::Matx33d& R = rig.color->rotation();
    const cv::Vec3d t = rig.color->translation();
    std::vector<sim::StampedPose> truth;
    for (const RecordedFrame& f : frames) {
        const auto capture = exposingCapture(captures, f.seconds);
        if (capture == captures.end()) continue;
        const KyrSim::CaptureTruth& c = *capture;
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

// a after b.
sim::Similarity after(const sim::Similarity& a, const sim::Similarity& b)
{
    return {a.scale * b.scale, a.rotation * b.rotation, a.scale * (a.rotation * b.translation) + a.translation};
}

std::vector<Eigen::Vector3d> placed(const std::vector<Eigen::Vector3d>& points, const sim::Similarity& placement)
{
    std::vector<Eigen::Vector3d> out;
    out.reserve(points.size());
    for (const Eigen::Vector3d& p : points) out.push_back(placement.apply(p));
    return out;
}

// The colour camera's true centres and the angle one of its pixels spans.
sim::ColourCameras colourCameras(const std::vector<sim::StampedPose>& truth, const sim::ScannerRig& rig)
{
    sim::ColourCameras cameras;
    for (const sim::StampedPose& p : truth) cameras.centres.push_back(p.position);
    cv::Mat K, D;
    if (rig.color->getBestFitCVModel(K, D) && K.at<double>(0, 0) > 0.0) cameras.pixelAngle = 1.0 / K.at<double>(0, 0);
    return cameras;
}

// Scores the exported cloud (when there is one) in the truth's world, placed
// by the pose alignment, and its points again fitted to the true surfaces
// and placed at the first frame's true pose; the cloud comes back placed by
// the pose alignment, or empty when it cannot be scored. `shapeFit` is set to
// the fit's motion after the pose alignment.
sim::PlyCloud scoreExportedCloud(sim::RunReport& report, const std::filesystem::path& exported,
                                 const std::filesystem::path& folder, const sim::Scene& scene,
                                 const sim::ColourCameras& cameras, sim::Similarity& shapeFit)
{
    report.cloudNote = "no exported point cloud";
    if (exported.empty()) return {};
    try {
        sim::PlyCloud cloud = sim::readPlyCloud(exported);
        report.files.push_back(std::filesystem::relative(exported, folder).string());
        const sim::TrajectoryFigures& t = report.trajectory;
        if (!t.poseAlignment || !t.firstPoseAnchor) {
            report.cloudNote = "no trajectory alignment to bring the exported cloud into the world";
            return {};
        }
        // The cloud and the frames' poses lie in the model root's coordinates: the alignments map them into the truth's.
        report.cloudAnchored = sim::surfaceDistances(scene, placed(cloud.points, *t.firstPoseAnchor));
        cloud.points = placed(cloud.points, *t.poseAlignment);
        report.cloud = sim::scoreCloud(scene, cloud.points, cloud.rgb, 0.005, cameras);
        shapeFit = sim::fitToSurfaces(scene, cloud.points);
        report.cloudShape = sim::surfaceDistances(scene, placed(cloud.points, shapeFit));
        for (Eigen::Vector3d& n : cloud.normals) n = t.poseAlignment->rotation * n;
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

// The simulated world of a run: the closed path, the scene and the rig, and
// the scanner that moves along the path once it is attached. The scanner is
// the calibration world's (CalibrationChain.h): its rig and its projector's
// true DOE pattern, the central beam first.
struct SimulatedWorld {
    KyrSim::ScanPathConfig path;
    std::shared_ptr<KyrSim::ScanTrajectory> trajectory;
    sim::Scene scene;
    sim::CaptureSettings device; // model and serial
    sim::RigTruth truth;
    sim::ScannerRig rig;
    std::shared_ptr<KyrSim::SimScanner> scanner;

    explicit SimulatedWorld(const MainJobSettings& settings)
        : SimulatedWorld(settings, pathConfig(settings), sim::makeTrackingScene(settings.seed))
    {
    }
    // The same scanner in another scene, on another path.
    SimulatedWorld(const MainJobSettings& settings, KyrSim::ScanPathConfig pathConfig, sim::Scene world)
        : path(std::move(pathConfig)), trajectory(std::make_shared<KyrSim::ScanTrajectory>(path)),
          scene(std::move(world)), device(chainCaptureSettings(settings.seed)), truth(sim::makeRigTruth(device.rig)),
          rig(truth.rig)
    {
    }

    // The true calibration as the scanner keeps it.
    VgCaptureCalibration trueCalibration() const
    {
        VgCaptureCalibration c = truth.calibration(device.serialText());
        sim::centralBeamFirst(c);
        return c;
    }

    // The standard scanning path, which also holds the scanner over the
    // markers the sweep only grazes, as a user scanning the scene would.
    static KyrSim::ScanPathConfig pathConfig(const MainJobSettings& settings)
    {
        using Layout = sim::TrackingSceneLayout;
        KyrSim::ScanPathConfig c;
        c.frames = settings.frames;
        c.seed = settings.seed;
        c.views.push_back({KyrSim::toEigen(Layout::markerViewCentre()), KyrSim::toEigen(Layout::markerViewTarget()), 0.25});
        return c;
    }

    double framePeriodMs() const { return 1000.0 / path.framesPerSecond; }
};

// What the scoring found, with what the outputs need beside the report.
struct RunScore {
    sim::RunReport report;
    std::filesystem::path recording;
    std::vector<RecordedFrame> recordedFrames;
    std::vector<sim::StampedPose> truth;
    std::vector<sim::RunFrame> frames;    // the sequence's
    std::vector<sim::RunFrame> delivered; // every recorded frame with what the sequence says of it
    std::vector<sim::FoundMarker> markers;
    sim::PlyCloud cloud; // in the world
};

// One run of the main job, stage by stage.
class MainJobRun {
public:
    MainJobRun(PluginLibrary& library, const MainJobSettings& settings, const std::function<void()>& idle,
               std::ostream& out)
        : m_settings(settings), m_library(library), m_queries(library), m_idle(idle), m_out(out)
    {
    }

    bool run()
    {
        if (!m_queries.complete()) {
            m_out << "Main job: the plug-in answers no questions about its work\n";
            return false;
        }
        if (!m_settings.time) {
            m_out << "Main job: no main-job time was installed before the plug-in loaded\n";
            return false;
        }
        m_world = std::make_unique<SimulatedWorld>(m_settings);
        m_score.report.title = "Main job on the simulated scanner: " + std::to_string(m_settings.frames) +
                               "-frame closed path, seed " + std::to_string(m_settings.seed) +
                               (m_settings.trueCalibration ? ", the true calibration" : ", the calibration its runs made");
        if (!calibrate()) return false;
        if (!attachScanner(*m_world)) return false;
        const bool recorded = record(*m_world, kRecordStage);
        unplugScanner(*m_world);
        if (!recorded || !process()) return false;
        score();
        compareWithReference();
        const bool edited = editSavedScan();
        const bool checked = checkQuality();
        return writeOutputs() && edited && checked && !m_score.recordedFrames.empty();
    }

private:
    // ---- driving the plug-in ---------------------------------------------------

    // Executes the token on this (the user-interface) thread; nothing when
    // the plug-in does not offer it, else its result.
    std::optional<int> execute(const char* token, Tam::Object* target = nullptr)
    {
        Tam::CommandInterf* command = Tam::UIDispatcher::getCommand(Vek_1_1::String(token));
        if (!command) return std::nullopt;
        Tam::StateContext context;
        context.target = target;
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

    bool timedOut(Clock::time_point start, const char* what)
    {
        if (secondsSince(start) <= m_settings.stageTimeoutSeconds) return false;
        m_out << "Main job: " << what << " did not end within " << m_settings.stageTimeoutSeconds << " s\n";
        return true;
    }

    // Serves the user-interface queue until the plug-in's thread (worker 4 by
    // default) has been idle across a pump.
    bool waitForWorker(const char* stage, KyrJobWorkerIdleFunction workerIdle = nullptr)
    {
        const KyrJobWorkerIdleFunction idleQuery = workerIdle ? workerIdle : m_queries.workerIdle;
        const auto start = Clock::now();
        int idleSeen = 0;
        while (idleSeen < 2) {
            m_idle();
            const int idle = idleQuery(0.02);
            if (idle < 0) {
                m_out << "Main job: " << stage << ": the plug-in's thread is gone\n";
                return false;
            }
            idleSeen = idle == 1 ? idleSeen + 1 : 0;
            if (timedOut(start, stage)) return false;
        }
        return true;
    }

    // A stage: the command, then the plug-in's work it queued.
    bool stage(const char* name, const char* token)
    {
        const auto start = Clock::now();
        const std::optional<int> result = execute(token);
        if (!result) {
            m_score.report.stages.push_back({name, std::nullopt, std::string(token) + " not available"});
            return true;
        }
        if (!waitForWorker(name)) return false;
        m_score.report.stages.push_back({name, secondsSince(start), *result == 0 ? "" : "result " + std::to_string(*result)});
        return true;
    }

    // ---- stage 0: the scanner's calibration ------------------------------------

    // The calibration the scanner will hold: the truth, or what the chain's runs made.
    bool calibrate()
    {
        if (m_settings.trueCalibration) {
            m_deviceCalibration = m_world->trueCalibration();
            m_calibrationName = "the simulator's true calibration";
            return true;
        }
        CalibrationChainSettings chain;
        chain.folder = m_settings.folder / "calibration";
        chain.seed = m_settings.seed;
        chain.options = m_settings.options;
        const auto chainStart = fileClockNow(m_settings.folder);
        CalibrationChainResult made = runCalibrationChain(m_library, chain, m_idle, m_out);
        sim::RunReport& report = m_score.report;
        report.sections = std::move(made.sections);
        keepCalibrationReports(report.sections, chainStart);
        report.stages.insert(report.stages.end(), made.stages.begin(), made.stages.end());
        if (!made.made) {
            const sim::ReportSection* last = report.sections.empty() ? nullptr : &report.sections.back();
            m_out << "Main job: the scanner's calibration failed" << (last ? " (" + last->title + ": " + last->note + ")" : "")
                  << "; it does not scan\n";
            std::string error;
            if (!durable::writeText(m_settings.folder / "report.txt", sim::reportText(report), &error)) m_out << error << '\n';
            return false;
        }
        m_deviceCalibration = std::move(*made.made);
        m_calibrationName = "the calibration its runs made";
        return true;
    }

    // ---- stage 1: the scanner --------------------------------------------------

    // Plugs the scanner in and waits until the plug-in has opened it: until
    // "KyrCmd:Record" is available, or the device thread has done what the
    // connection queued without opening it.
    bool attachScanner(SimulatedWorld& w)
    {
        const Vek_1_1::String calibrations = KyrFile::getDataFolder(2) + Vek_1_1::String(L"/Calibrations");
        std::error_code ec;
        std::filesystem::create_directories(calibrations.stringAnsi(), ec);
        VgCaptureDevice::setCalibrationFolder(calibrations);
        KyrSim::ScannerConfig config;
        config.model = w.device.model;
        config.serial = w.device.serial;
        config.trajectory = w.trajectory;
        config.framePeriodMs = w.framePeriodMs();
        if (!m_deviceCalibration.toBinary(config.factoryCalibration)) {
            m_out << "Main job: the scanner's calibration cannot be written into its memory\n";
            return false;
        }
        // The scanner's memory is the calibration it holds: no file of an earlier run stands in for it.
        std::filesystem::remove(std::filesystem::path(calibrations.stringAnsi()) / (w.device.ident() + ".xml"), ec);
        w.scanner = KyrSim::plugWorldScanner(std::move(config), w.rig, w.truth.litPattern(false).pattern, w.scene,
                                             m_settings.time);
        m_out << "Main job: simulated scanner attached, holding " << m_calibrationName << ", a closed path of "
              << w.path.frames << " frames (" << w.trajectory->loopSeconds() << " s of path), seed "
              << m_settings.seed << ", one frame period along the path per frame\n";
        const auto start = Clock::now();
        // The connection events reach the plug-in now: their probes are queued when poll returns.
        VgCaptureMgr::poll();
        for (int idleSeen = 0; !available("KyrCmd:Record");) {
            serve(m_idle);
            idleSeen = m_queries.deviceWorkerIdle(0.0) == 1 ? idleSeen + 1 : 0;
            if (idleSeen >= 2 && !available("KyrCmd:Record")) {
                m_out << "Main job: the plug-in did not open the scanner (see the host log)\n";
                unplugScanner(w);
                return false;
            }
            if (timedOut(start, "opening the scanner")) {
                unplugScanner(w);
                return false;
            }
        }
        return true;
    }

    // The removal reaches the plug-in, which closes the scanner (and with it
    // the recording's file) on its device thread before this returns.
    void unplugScanner(SimulatedWorld& w)
    {
        KyrSim::SimUsb::instance().unplug(w.scanner);
        VgCaptureMgr::poll();
        waitForWorker("closing the scanner", m_queries.deviceWorkerIdle);
    }

    // ---- stage 2: the recording ------------------------------------------------

    // "KyrCmd:Record" for one loop of the path from the first recorded frame
    // on, then "KyrCmd:Stop"; false when the recording did not end.
    bool record(SimulatedWorld& w, const char* stageName)
    {
        const auto start = Clock::now();
        const std::size_t logged = Tam::Models::logLines().size();
        const std::vector<KyrJobFrame> before = m_queries.lastSequence();
        const double latestBefore = before.empty() ? -1.0 : before.back().timestampSeconds;
        if (!execute("KyrCmd:Record")) {
            m_out << "Main job: KyrCmd:Record is not available\n";
            return false;
        }
        const bool closed = recordTheLoop(w, latestBefore, start);
        if (!closed) execute("KyrCmd:Stop");
        const bool recorded = waitForWorker("the recording");
        m_score.report.stages.push_back({stageName, secondsSince(start), colourGainNote(logged)});
        return closed && recorded;
    }

    // The frame path logs the colour camera's gain and the automatic gain's
    // limit at each grab ("gain param G (max M)"); a recording whose every
    // grab had no room for gain is named, since its cloud comes out dark.
    static std::string colourGainNote(std::size_t from)
    {
        const std::vector<Tam::LogLine> lines = Tam::Models::logLines();
        int grabs = 0, withoutGain = 0;
        for (std::size_t i = std::min(from, lines.size()); i < lines.size(); ++i) {
            const std::string text = lines[i].text.stringAnsi();
            const std::size_t at = text.find("gain param ");
            if (at == std::string::npos) continue;
            int gain = 0;
            double maxGain = 0.0;
            if (std::sscanf(text.c_str() + at, "gain param %d (max %lf)", &gain, &maxGain) != 2) continue;
            ++grabs;
            if (maxGain <= 0.0) ++withoutGain;
        }
        if (grabs > 0 && withoutGain == grabs)
            return "the colour camera ran without gain (its automatic gain limit was 0 at every grab)";
        return "";
    }

    // The scanner is held at the frame that closes the loop, one loop after
    // the first recorded frame (where the path began); "KyrCmd:Stop" is given
    // while the live loop waits for that frame, which then ends the recording.
    bool recordTheLoop(const SimulatedWorld& w, double latestBefore, Clock::time_point start)
    {
        KyrSim::SimScanner& scanner = *w.scanner;
        std::optional<int> first;
        while (!(first = firstRecordedFrame(w, latestBefore))) {
            serve(m_idle);
            if (recordingEnded("before its first frame") || timedOut(start, "the recording's first frame")) return false;
        }
        const int closing = *first + w.path.frames;
        scanner.holdCaptures(closing);
        if (scanner.captureCount() > closing) {
            scanner.releaseCaptures();
            m_out << "Main job: the recording passed the loop's end before the job could stop it\n";
            return false;
        }
        while (!scanner.capturesWaiting()) {
            serve(m_idle);
            if (recordingEnded("before the loop's end") || timedOut(start, "the recording")) {
                scanner.releaseCaptures();
                return false;
            }
        }
        execute("KyrCmd:Stop");
        scanner.releaseCaptures();
        return true;
    }

    bool recordingEnded(const char* when)
    {
        if (m_queries.workerIdle(0.0) != 1) return false;
        m_out << "Main job: the recording ended " << when << " (see the host log)\n";
        return true;
    }

    // The scanner's number (triggers since power-on) of the first frame of
    // the recording the live loop has taken into a new sequence; nothing yet.
    std::optional<int> firstRecordedFrame(const SimulatedWorld& w, double latestBefore) const
    {
        const std::vector<KyrJobFrame> frames = m_queries.lastSequence();
        if (frames.empty() || frames.front().timestampSeconds <= latestBefore || frames.front().index < 1)
            return std::nullopt;
        const KyrJobFrame& f = frames.front();
        const std::vector<KyrSim::CaptureTruth> captures = w.scanner->captureLog();
        const auto capture = exposingCapture(captures, f.timestampSeconds);
        if (capture == captures.end()) return std::nullopt;
        // The recording's frames are numbered from 1, one per capture.
        return capture->frameIndex - static_cast<int>(f.index - 1);
    }

    // ---- stage 3: processing, export, saving ----------------------------------

    bool process()
    {
        if (!stage("process", "KyrCmd:Process")) return false;
        const auto exportStart = fileClockNow(m_settings.folder);
        if (!stage("export the point cloud", "KyrCmd:ExportCloud") || !stage("save the project", "KyrCmd:SaveProject"))
            return false;
        m_exported = newestFile(m_settings.folder, ".ply", exportStart);
        return true;
    }

    // ---- stage 4: scoring against the truth -----------------------------------

    void score()
    {
        const auto start = Clock::now();
        RunScore& s = m_score;
        sim::RunReport& report = s.report;
        s.recording = newestFile(m_settings.folder, ".qvr");
        if (!s.recording.empty()) s.recordedFrames = readRecording(s.recording);
        const auto recordStage = std::find_if(report.stages.begin(), report.stages.end(),
                                              [](const sim::StageTime& t) { return t.name == kRecordStage; });
        if (recordStage != report.stages.end() && recordStage->seconds && *recordStage->seconds > 0.0) {
            char rate[64];
            std::snprintf(rate, sizeof rate, "%zu frames recorded, %.1f per second", s.recordedFrames.size(),
                          static_cast<double>(s.recordedFrames.size()) / *recordStage->seconds);
            recordStage->note = rate;
        }
        s.truth = truthOf(s.recordedFrames, m_world->scanner->captureLog(), m_world->rig);
        scoreTrajectory();
        s.cloud = scoreExportedCloud(report, m_exported, m_settings.folder, m_world->scene,
                                     colourCameras(s.truth, m_world->rig), m_shapeFit);
        scoreMarkers();
        m_scoreSeconds = secondsSince(start);
    }

    void scoreTrajectory()
    {
        RunScore& s = m_score;
        const std::vector<KyrJobFrame> lastFrames = m_queries.lastSequence();
        for (const KyrJobFrame& f : lastFrames) s.frames.push_back(runFrame(f));
        m_sequence = lastFrames.empty() ? std::nullopt : std::optional<int>(lastFrames.front().sequence);
        for (const RecordedFrame& r : s.recordedFrames) {
            sim::RunFrame d;
            d.pose.time = r.seconds;
            for (const sim::RunFrame& f : s.frames)
                if (std::abs(f.pose.time - r.seconds) < 0.002) d = f;
            d.irExposureMs = r.irExposureMs;
            s.delivered.push_back(d);
            s.report.irExposuresMs.push_back(r.irExposureMs);
        }
        s.report.trajectory = sim::scoreTrajectory(s.frames, s.truth);
        if (!s.report.trajectory.ate)
            s.report.trajectoryNote = s.frames.empty()                          ? "the project kept no recorded sequence"
                                      : s.report.trajectory.posedFrames == 0 ? "no frame has a pose"
                                                                             : "fewer than three posed frames";
    }

    // A project without markers scores as none found: every scene marker missing.
    void scoreMarkers()
    {
        RunScore& s = m_score;
        if (m_sequence) s.markers = m_queries.markersOf(*m_sequence);
        const sim::TrajectoryFigures& t = s.report.trajectory;
        if (!t.poseAlignment || !t.firstPoseAnchor) {
            s.report.markersNote = "no trajectory alignment to bring the markers into the world";
            return;
        }
        s.report.markers = sim::markerError(m_world->scene, s.markers, *t.poseAlignment);
        s.report.markersShape = sim::markerError(m_world->scene, s.markers, after(m_shapeFit, *t.poseAlignment));
        s.report.markersAnchored = sim::markerError(m_world->scene, s.markers, *t.firstPoseAnchor);
    }

    // The scan beside a run of the same seed with the true calibration.
    void compareWithReference()
    {
        if (m_settings.reference.empty()) return;
        const ScanFigures truth = readScanFigures(m_settings.reference / "figures.csv");
        sim::ReportSection beside = comparisonSection(scanFigures(m_score.report), truth);
        if (truth.empty()) beside.note = "no figures in " + (m_settings.reference / "figures.csv").string();
        m_score.report.sections.push_back(std::move(beside));
    }

    // ---- stage 4b: editing the saved scan ---------------------------------------

    // The user's edits of the saved scan by script (EditingStage.h), after
    // its scoring; the re-processed part is scored as the scan was.
    bool editSavedScan()
    {
        if (!m_settings.editing) return true;
        const auto start = Clock::now();
        sim::ReportSection section;
        section.title = "Editing the saved scan";
        const Tam::Object* cloud = m_score.recording.empty() ? nullptr : pointCloudNamed(m_score.recording.stem().string());
        bool edited = false;
        if (!cloud) {
            section.note = "the project holds no point cloud of the recording";
        } else {
            EditingStageSettings editing;
            editing.folder = m_settings.folder;
            editing.questionAnswer = m_settings.questionAnswer;
            editing.frames = [this] {
                std::vector<KyrJobFrame> all;
                m_queries.frames(
                    [](void* context, const KyrJobFrame* f) { static_cast<std::vector<KyrJobFrame>*>(context)->push_back(*f); },
                    &all);
                return all;
            };
            editing.score = [this](const std::vector<KyrJobFrame>& frames) {
                std::vector<sim::RunFrame> run;
                for (const KyrJobFrame& f : frames) run.push_back(runFrame(f));
                return sim::scoreTrajectory(run, m_score.truth);
            };
            std::vector<std::string> files;
            edited = runEditingStage(m_library, editing, cloud->getDisplayName().stringAnsi(), m_idle, section, files, m_out);
            m_score.report.files.insert(m_score.report.files.end(), files.begin(), files.end());
        }
        m_score.report.stages.push_back({"editing the saved scan", secondsSince(start), edited ? "" : section.note});
        if (!edited) m_out << "Main job: the editing stage failed: " << section.note << '\n';
        m_score.report.closing.push_back(std::move(section));
        return edited;
    }

    // ---- stage 5: the final quality check --------------------------------------

    // The scanner, holding the same calibration, scans the quality room on
    // its path; the recording is processed as the scan was, the check's files
    // are put beside it and "KyrCmd:FinalQualityCheck" runs on its sequence
    // with what it queues. Nothing when the job has no quality stage.
    bool checkQuality()
    {
        if (m_settings.qualityFrames <= 0) return true;
        sim::ReportSection section;
        section.title = "Final quality check";
        bool checked = false;
        try {
            checked = scanAndCheckQualityRoom(section);
        } catch (const std::exception& e) {
            // The room's files or the check's report could not be written or read.
            section.note = e.what();
        }
        m_score.report.closing.push_back(std::move(section));
        if (!checked) m_out << "Main job: the final quality check did not run: " << m_score.report.closing.back().note << '\n';
        return checked;
    }

    bool scanAndCheckQualityRoom(sim::ReportSection& section)
    {
        const auto since = fileClockNow(m_settings.folder);
        const sim::QualityRoom room = sim::makeQualityRoom(m_settings.seed);
        const sim::QualityRoom printed =
            sim::makeQualityRoom(m_settings.seed, sim::kQualityRoomDotRadius, m_settings.qualityFaults);
        SimulatedWorld world(m_settings, qualityRoomPath(m_settings.qualityFrames, m_settings.seed), printed.scene);
        if (!attachScanner(world)) {
            section.note = "the scanner did not open";
            return false;
        }
        const bool recorded = record(world, kQualityRecordStage);
        unplugScanner(world);
        const std::filesystem::path recording = newestFile(m_settings.folder, ".qvr", since);
        if (!recorded || recording.empty() || !stage("quality room: process", "KyrCmd:Process")) {
            section.note = "the quality room's recording was not made or not processed";
            return false;
        }
        // The room's files, as its maker measured it, beside the recording.
        sim::writeQualityCheckFiles(recording.parent_path(), world.device.ident(), room, world.device.date);
        const std::string name = recording.stem().string();
        Tam::Object* cloud = pointCloudNamed(name);
        if (!cloud) {
            section.note = "the project holds no point cloud " + name;
            return false;
        }
        const auto start = Clock::now();
        const std::size_t logged = Tam::Models::logLines().size();
        const std::optional<int> result = execute("KyrCmd:FinalQualityCheck", cloud);
        if (!result || !waitForWorker("the final quality check")) {
            section.note = "KyrCmd:FinalQualityCheck did not run";
            return false;
        }
        if (*result != Tam::CommandResult::Done) {
            section.note = "KyrCmd:FinalQualityCheck queued no check (result " + std::to_string(*result) +
                           ")" + pluginErrorsSince(logged);
            return false;
        }
        m_score.report.stages.push_back({"quality room: final quality check", secondsSince(start),
                                         *result == 0 ? "" : "result " + std::to_string(*result)});
        const std::filesystem::path data(KyrFile::dataFolderPath(KyrFile::UserData).stringAnsi());
        const std::filesystem::path report =
            newestFileWhere(data, [](const std::filesystem::path& p) { return p.filename() == "FQCReport.attr"; }, since);
        if (report.empty()) {
            section.note = "the check wrote no report below " + data.string();
            return false;
        }
        section = qualitySection(readQualityReport(report), printed, sim::QualityToleranceValues{});
        section.note = "report folder " + report.parent_path().string();
        keepQualityDocuments(report.parent_path(), section);
        return true;
    }

    // The point cloud named `name` (a processed sequence keeps the name its
    // recording file has), which the user selects for the check; null when
    // the project holds none.
    static Tam::Object* pointCloudNamed(const std::string& name)
    {
        const Vek_1_1::TamClass* cls = Vek_1_1::TamClass::find(Vek_1_1::String(L"SequenceScan"));
        const Vek_1_1::String wanted = Vek_1_1::String::fromUtf8(name);
        Tam::Object* found = nullptr;
        if (cls)
            Tam::Models::instance().theRoot()->classTypeVisitor(
                [&](Tam::Object& o) {
                    if (o.getName() == wanted) found = &o;
                    return !found;
                },
                cls);
        return found;
    }

    // The plug-in's error lines (level 1) logged after the first `from`
    // lines, as ": <line>; <line>"; empty when there are none.
    static std::string pluginErrorsSince(std::size_t from)
    {
        const std::vector<Tam::LogLine> lines = Tam::Models::logLines();
        std::string text;
        for (std::size_t i = std::min(from, lines.size()); i < lines.size(); ++i)
            if (lines[i].level == 1) text += (text.empty() ? ": " : "; ") + lines[i].text.stringAnsi();
        return text;
    }

    // The check's report and certificate beside the job's report, with the
    // report's first page as the section's picture.
    void keepQualityDocuments(const std::filesystem::path& runFolder, sim::ReportSection& section)
    {
        std::error_code ec;
        for (const auto& [from, to] : {std::pair{"FQCReport.pdf", "quality-check.pdf"},
                                       std::pair{"Certificate.pdf", "quality-certificate.pdf"}}) {
            // No document of an earlier run stands in for one this check did not make.
            std::filesystem::remove(m_settings.folder / to, ec);
            if (std::filesystem::copy_file(runFolder / from, m_settings.folder / to, ec)) m_score.report.files.push_back(to);
        }
        if (writeFirstPagePicture(m_settings.folder / "quality-check.pdf", m_settings.folder / "quality-check.png"))
            section.picture = "quality-check.png";
    }

    // Each calibration run's PDF report beside the job's report, with its
    // first page as the picture of the run's section.
    void keepCalibrationReports(std::vector<sim::ReportSection>& sections, std::filesystem::file_time_type since)
    {
        namespace fs = std::filesystem;
        // The runs write below the data folder; the in-field report goes to the user's projects folder,
        // under the documents folder (or the home folder).
        std::vector<fs::path> roots{fs::path(KyrFile::dataFolderPath(KyrFile::UserData).stringAnsi())};
        for (const char* variable : {"XDG_DOCUMENTS_DIR", "HOME"})
            if (const char* value = std::getenv(variable); value && *value) roots.emplace_back(value);
        const struct {
            const char* section; // the start of the section's title
            const char* name;    // the copy's name
            std::function<bool(const fs::path&)> accepts;
        } kinds[] = {
            {"Factory: single-board", "factory-calibration", [](const fs::path& p) { return p.filename() == "cameraCalibReport.pdf"; }},
            {"Factory: projector", "projector-calibration", [](const fs::path& p) { return p.filename() == "projCalibReport.pdf"; }},
            {"In-field", "infield-calibration",
             [](const fs::path& p) { return p.extension() == ".pdf" && p.parent_path().filename() == "CalibrationReports"; }},
        };
        for (const auto& kind : kinds) {
            const auto section = std::find_if(sections.begin(), sections.end(),
                                              [&](const sim::ReportSection& s) { return s.title.rfind(kind.section, 0) == 0; });
            if (section == sections.end()) continue;
            fs::path pdf;
            for (const fs::path& root : roots)
                if (pdf.empty()) pdf = newestFileWhere(root, kind.accepts, since);
            const fs::path copy = m_settings.folder / (std::string(kind.name) + ".pdf");
            std::error_code ec;
            fs::remove(copy, ec);
            if (pdf.empty() || !fs::copy_file(pdf, copy, ec)) continue;
            m_score.report.files.push_back(copy.filename().string());
            const fs::path png = m_settings.folder / (std::string(kind.name) + ".png");
            if (writeFirstPagePicture(copy, png)) section->picture = png.filename().string();
        }
    }

    // ---- stage 6: the outputs --------------------------------------------------

    // The report, the trajectories, the frame and marker tables and the
    // pictures, into the project folder (MainJob.h says what each holds).
    bool writeOutputs()
    {
        const auto start = Clock::now();
        RunScore& s = m_score;
        sim::RunReport& report = s.report;
        const sim::TrajectoryFigures& t = report.trajectory;
        std::vector<sim::StampedPose> estimated;
        std::vector<Eigen::Vector3d> truePositions, aligned;
        for (const sim::RunFrame& f : s.frames)
            if (f.poseValid) {
                estimated.push_back(f.pose);
                if (t.alignment) aligned.push_back(t.alignment->apply(f.pose.position));
            }
        for (const sim::StampedPose& p : s.truth) truePositions.push_back(p.position);
        const std::filesystem::path& folder = m_settings.folder;
        try {
            sim::writeTum((folder / "trajectory.tum").string(), estimated);
            sim::writeTum((folder / "truth.tum").string(), s.truth);
            if (report.markers) {
                writeText(folder / "markers.csv", markersCsv(m_world->scene, s.markers, *report.markers, *t.poseAlignment));
                report.files.push_back("markers.csv");
            }
            writeText(folder / "frames.csv", sim::framesCsv(s.delivered, s.truth, t.alignment.value_or(sim::Similarity{})));
            writeText(folder / "figures.csv", scanFiguresCsv(scanFigures(report)));
            if (!s.cloud.points.empty() && !s.truth.empty() &&
                writeCloudPicture(s.cloud.points, s.cloud.rgb, s.truth.front().position, folder / "cloud.png"))
                report.picture = "cloud.png";
            const std::string svg = sim::trajectorySvg(truePositions, aligned);
            writeText(folder / "trajectory.svg", svg);
            report.stages.push_back({"score and report", m_scoreSeconds + secondsSince(start), ""});
            report.files.insert(report.files.begin(),
                                {"report.txt", "trajectory.tum", "truth.tum", "frames.csv", "figures.csv", "trajectory.svg"});
            if (!s.recording.empty()) report.files.push_back(std::filesystem::relative(s.recording, folder).string());
            writeText(folder / "report.html", sim::reportHtml(report, svg));
            const std::string text = sim::reportText(report);
            writeText(folder / "report.txt", text);
            m_out << text << "Report, trajectories and frame table written to " << folder.string() << '\n';
        } catch (const std::exception& e) {
            m_out << "Main job: " << e.what() << '\n';
            return false;
        }
        return true;
    }

    const MainJobSettings& m_settings;
    PluginLibrary& m_library;
    const JobQueries m_queries;
    const std::function<void()>& m_idle;
    std::ostream& m_out;
    std::unique_ptr<SimulatedWorld> m_world;
    std::filesystem::path m_exported;
    std::optional<int> m_sequence; // the recorded sequence's number in the project
    sim::Similarity m_shapeFit;    // the cloud's fit to the true surfaces, after the pose alignment
    double m_scoreSeconds = 0.0;
    VgCaptureCalibration m_deviceCalibration; // what the scanner's memory holds
    std::string m_calibrationName;
    RunScore m_score;
};

} // namespace

std::shared_ptr<KyrSim::ManualClock> installMainJobTime()
{
    // An hour after the system started: any fixed moment will do.
    auto time = std::make_shared<KyrSim::ManualClock>(3600.0 * 1000.0);
    KyrSim::installProcessClock(time);
    return time;
}

bool runMainJob(PluginLibrary& library, const MainJobSettings& settings, const std::function<void()>& idle,
                std::ostream& out)
{
    return MainJobRun(library, settings, idle, out).run();
}

} // namespace KyrHost
