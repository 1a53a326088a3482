// The host's point-cloud exporter, the host command
// "PtSetFolder:ExportScanPointClouds": every scan below the objects of the
// root's selection (the selected scan folders), in model-root coordinates,
// goes into one file (collectScanPoints). The exporter first asks for the file's name and
// format; this host shows no dialog, the question is answered from the host
// setting --export-cloud FILE (format from the extension: ".ply", a binary
// little-endian PLY with positions, normals and colours, PlyFile.h).
//
// Results: Done once the file is written (also for an empty cloud);
// NoTarget without a selection; Failed when nothing is written: no file name,
// an unknown format, a scan whose points cannot be loaded, an existing file
// that is no earlier export, a failed write. Each failure is said on stderr
// and in the host log. Runs on the thread that executes it; the caller holds
// the model lock.
#pragma once

#include "PlyFile.h"

#include "TamLib/Command.h"
#include "TamLib/Object.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace KyrHost {

class PointCloudExporter : public Tamv6m2p4i30t0::Command {
public:
    // The file name the user chose; nothing when the question is cancelled.
    using AskFileName = std::function<std::optional<std::filesystem::path>()>;

    explicit PointCloudExporter(AskFileName askFileName);
    // Enabled while something is selected.
    bool evaluate(Tamv6m2p4i30t0::StateContext& context) override;
    int execute(Tamv6m2p4i30t0::StateContext& context) override;

private:
    AskFileName m_askFileName;
};

// The points of every scan in the trees of `objects` (children and fields,
// each scan once; a point cloud stands for the scans below it), in
// model-root coordinates: normals turned with the scan, a reflectance shown
// as grey; records at a scan's origin (grid holes) are left out. Scans whose
// points are not in memory are loaded and unloaded again. Throws
// std::runtime_error naming a scan that cannot be loaded.
std::vector<CloudPoint> collectScanPoints(const std::vector<Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Object>>& objects,
                                          int* scanCount = nullptr);

// The unit vector of the host's packed 16-bit normal (ScanPoint::normal).
Vek_1_1::Vec3d<double> unpackedNormal(std::uint16_t code);

} // namespace KyrHost
