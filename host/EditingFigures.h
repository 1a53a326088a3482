// What the main job's editing stage (EditingStage.h) left in the project,
// read from the project's tree, its sequences' frames and the files the
// steps wrote, and the report rows that say it.
#pragma once

#include "src/Processing/KyrMainJobApi.h"
#include "sim/scoring/RunReport.h"
#include "sim/scoring/RunScore.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace KyrHost {

// The split and the deletion as the stage made them.
struct EditedParts {
    int splitAt = 0;                   // the slider position the scan was split at
    std::vector<unsigned> first;       // the recording's frame numbers of each part after the split
    std::vector<unsigned> second;
    std::string secondName;            // the display name of the part the split added
    int deletedFrom = -1, deletedTo = -1; // slider positions in the second part; -1: nothing deleted
    std::vector<unsigned> deleted() const;
};

struct EditingFigures {
    std::optional<std::size_t> firstCount, secondCount; // frames each part holds now; empty: the part is gone
    std::vector<KyrJobFrame> firstFrames;                    // the first part's, now
    bool deletedGone = false;                                // no sequence holds a deleted frame
    std::optional<std::size_t> firstPoints, secondPoints;    // points of each part's scans
    std::optional<sim::TrajectoryFigures> firstTrajectory;   // the re-processed part against the truth
    std::filesystem::path xml;                               // the XML export; empty: none
    std::uintmax_t xmlBytes = 0;
    std::vector<std::pair<std::string, std::size_t>> virtualScans; // name and points of each
    std::filesystem::path mesh;                              // the mesh file; empty: none
    std::size_t meshVertices = 0, meshFaces = 0;
    std::vector<std::string> files;                          // written, relative to the project folder
};

// The figures after the stage; files count when written at or after `since`.
EditingFigures measureEditing(const std::filesystem::path& folder, std::filesystem::file_time_type since,
                              const EditedParts& parts, const std::vector<KyrJobFrame>& frames,
                              const std::string& scan);

std::vector<sim::ReportRow> editingRows(const EditingFigures& figures, const EditedParts& parts);

// The element counts of a PLY file's header ("element NAME COUNT"), by name; empty when it is no PLY file.
std::vector<std::pair<std::string, std::size_t>> plyElements(const std::filesystem::path& file);

} // namespace KyrHost
