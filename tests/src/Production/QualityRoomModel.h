// A processed test sequence of the simulated quality-check room, as the
// processing leaves it in the project: the sequence (camera sensor, frames,
// "SensorID", its recording file beside the room's ".mdf", ".tol" and ".fqc"
// files), its ring-marker targets and Marker objects at the printed marker
// centres measured with 0.1 mm noise, features of the markers in the first
// frames, and the sequence scan holding the walls' points (5 mm grid, 0.3 mm
// noise along each wall's normal, optionally a sag of one wall).
//
// Everything is taken from the simulator's room (sim/calibration/QualityRoom.h);
// the check itself reads only the model and the files.
#pragma once

#include "sim/calibration/QualityRoom.h"

#include "src/Base/AttrAccess.h"
#include "src/DataStructures/Feature.h"
#include "src/DataStructures/Frame.h"
#include "src/DataStructures/Frames.h"
#include "src/DataStructures/KyrCamera.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/RecordingFile.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/DataStructures/Target.h"
#include "src/DataStructures/Videogrammetry.h"
#include "src/ScanPoints/MarkerUpdate.h"

#include "TamLib/Models.h"
#include "TamLib/ScanPoints.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace qualityroom_test {

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

struct RoomOptions {
    sim::QualityRoomFaults faults;
    int frames = 180;
    int saggedWall = -1;     // wall index with a sag, -1 none
    double sag = 0.0;        // metres at the wall's centre
    bool planeFile = true;   // keep the ".fqc" file
    std::string sensorName = "ORVANDINE_0123456";
    std::uint64_t seed = 7;
    bool pointsInMemory = true; // false: the scan's points stored only, as processing leaves frame scans
    bool markers = true;        // false: the processing found no ring marker
};

class QualityRoomModel {
public:
    QualityRoomModel(const std::filesystem::path& folder, const RoomOptions& options)
        : nominal(sim::makeQualityRoom(1)), printed(sim::makeQualityRoom(1, sim::kQualityRoomDotRadius, options.faults))
    {
        std::mt19937_64 random(options.seed);
        std::normal_distribution<double> markerNoise(0.0, 0.0001), wallNoise(0.0, 0.0003);
        const std::filesystem::path recordingFolder = folder / "recording";
        std::filesystem::create_directories(recordingFolder);
        files = sim::writeQualityCheckFiles(recordingFolder, options.sensorName, nominal, "2026-12-28");
        if (!options.planeFile) std::filesystem::remove(files.at(2));
        recordingPath = recordingFolder / "qualityRoom.qvr";
        std::ofstream(recordingPath) << "recording";
        std::ofstream(std::filesystem::path(recordingPath).replace_extension("xml")) << "<calibration/>";

        sequence = SmartPtr<Tam::Sequence>(new Tam::Sequence());
        sequence->init();
        sequence->setName(String(L"QualityRoom"));
        sequence->camera()->sensor(String::fromUtf8(options.sensorName));
        setAttrValue<String>(*sequence, String(L"SensorID"), String::fromUtf8(options.sensorName));
        sequence->accuracy(0.00021);
        Tam::Models::instance().theRoot()->addChild(sequence, Tam::ChildFlag::Quiet);
        Tam::Videogrammetry::getFolder<Tam::RecordingFile>(SmartPtr<Tam::Object>(sequence.get()), String(L"Recording"), true)
            ->setFilePath(String(recordingPath.string()));
        for (int i = 0; i < options.frames; ++i) {
            SmartPtr<Tam::Frame> frame(new Tam::Frame());
            frame->init();
            frame->index(static_cast<std::uint32_t>(i));
            sequence->add(frame);
            frames.push_back(frame);
        }
        // Markers: the printed centres as the processing measured them.
        for (const sim::QualityRoom::Wall& wall : nominal.walls)
            for (int code : options.markers ? wall.corners : std::vector<int>{}) {
                cv::Vec3d centre;
                try {
                    centre = printed.markerCentre(code);
                } catch (const std::out_of_range&) {
                    continue;  // not printed: never measured
                }
                SmartPtr<Tam::Target> target(new Tam::Target());
                target->init(Tam::CreateType::Default, nullptr);
                target->id(Tam::markerUuid(code));
                target->flags(Tam::TargetFlag::RingMarker | Tam::TargetFlag::Valid);
                if (!sequence->add(target)) continue;  // a corner shared by two walls
                const Vek_1_1::Vec3d<double> measured(centre[0] + markerNoise(random), centre[1] + markerNoise(random),
                                                      centre[2] + markerNoise(random));
                SmartPtr<Tam::Marker> marker = Tam::markerObject(sequence.get(), *target, true);
                marker->position(measured);
                marker->measurements(40);
                marker->accuracy(0.0002);
                marker->error3D(Vek_1_1::Vec3d<double>(0.0001, 0.0001, 0.0002));
                for (int f = 0; f < 3 && f < options.frames; ++f) {
                    SmartPtr<Tam::Feature> feature(new Tam::Feature());
                    feature->position(Vek_1_1::SVec2d<double>(100.0 + code % 100, 200.0 + f));
                    feature->position3D(measured);
                    sequence->add(feature, frames[f], target);
                }
            }
        // The sequence scan with the walls' points.
        scan = SmartPtr<Tam::SequenceScan>(new Tam::SequenceScan());
        scan->init();
        scan->setName(String(L"QualityRoom"));
        Tam::Models::instance().theRoot()->addChild(scan, Tam::ChildFlag::Quiet);
        // The scan's points are in the sequence's measuring coordinates, as the markers are.
        scan->setTrafoOut(sequence->calcTrafoTo(nullptr));
        std::vector<Tam::ScanPoint> points;
        for (std::size_t w = 0; w < nominal.walls.size(); ++w) {
            const std::vector<int>& c = nominal.walls[w].corners;
            const cv::Vec3d p0 = nominal.markerCentre(c[0]), p1 = nominal.markerCentre(c[1]), p3 = nominal.markerCentre(c[3]);
            const cv::Vec3d u = p1 - p0, v = p3 - p0;
            const cv::Vec3d n = cv::normalize(u.cross(v));
            constexpr int steps = 300;
            for (int i = 0; i <= steps; ++i)
                for (int j = 0; j <= steps; ++j) {
                    const double s = double(i) / steps, t = double(j) / steps;
                    double offset = wallNoise(random);
                    if (static_cast<int>(w) == options.saggedWall) {
                        const double r2 = (2 * s - 1) * (2 * s - 1) + (2 * t - 1) * (2 * t - 1);
                        offset += options.sag * std::max(0.0, 1.0 - r2);
                    }
                    const cv::Vec3d p = p0 + u * s + v * t + n * offset;
                    Tam::ScanPoint sp;
                    sp.x = static_cast<float>(p[0]);
                    sp.y = static_cast<float>(p[1]);
                    sp.z = static_cast<float>(p[2]);
                    points.push_back(sp);
                }
        }
        SmartPtr<Tam::ScanDataInterf> data(new Tam::ScanDataInterf(std::move(points)));
        scan->setScanDataInterf(data);
        data->load(-1);
        if (!options.pointsInMemory) data->unload();
    }
    ~QualityRoomModel()
    {
        Tam::Models::instance().theRoot()->rmChild(scan.get(), Tam::ChildFlag::Quiet);
        Tam::Models::instance().theRoot()->rmChild(sequence.get(), Tam::ChildFlag::Quiet);
    }
    QualityRoomModel(const QualityRoomModel&) = delete;
    QualityRoomModel& operator=(const QualityRoomModel&) = delete;

    sim::QualityRoom nominal, printed;
    std::vector<std::filesystem::path> files;  // mdf, tol, fqc
    std::filesystem::path recordingPath;
    SmartPtr<Tam::Sequence> sequence;
    SmartPtr<Tam::SequenceScan> scan;
    std::vector<SmartPtr<Tam::Frame>> frames;
};

} // namespace qualityroom_test
