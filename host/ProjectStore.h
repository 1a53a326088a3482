// The project the host keeps: the tree of the current model context, saved
// to and opened from a project folder. The folder holds the project file
// "project.kyrp" and the scan repository ("RawScans").
#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace Tamv6m2p4i30t0 {
class ModelContext;
class Object;
} // namespace Tamv6m2p4i30t0

namespace KyrHost {

class ProjectStore {
public:
    static constexpr const char* kProjectFile = "project.kyrp";

    explicit ProjectStore(std::filesystem::path folder);

    const std::filesystem::path& folder() const noexcept { return m_folder; }
    std::filesystem::path projectFile() const { return m_folder / kProjectFile; }
    bool exists() const;
    // Throws std::runtime_error naming the path when the project cannot be
    // kept here: the folder (or, when missing, the place it would be created)
    // or the project file cannot be written, or "RawScans" is not a folder.
    // Changes nothing.
    void checkLocation() const;

    // Makes the folder the scan repository of the context (creating it and
    // "RawScans"); a commit of the repository saves the context's tree here.
    void attach(Tamv6m2p4i30t0::ModelContext& context) const;
    // Reads the project file into `root`. Throws std::runtime_error naming the
    // file and line, or the object whose transform is not finite (`root` may
    // then hold part of the project). Writes nothing.
    void readTree(Tamv6m2p4i30t0::Object& root) const;
    // Lets every file-data object of the tree read its data file
    // (`prepareLoad`, `load`); what it answers is logged. The folder must be
    // attached as the scan repository first. Tells, one line each, the data
    // lost (a data file that cannot be read, an object that refused its data,
    // a scan file the repository records that is gone) and the data files
    // that are not there (a container with nothing to keep writes none).
    struct DataReport {
        std::vector<std::string> lost;
        std::vector<std::string> missing;
    };
    DataReport loadData(Tamv6m2p4i30t0::Object& root) const;
    // What an interrupted run may have left in the folder: data files no
    // object of `root` refers to (scan files in "RawScans", files named after
    // objects in the folder itself) and the temporary files of unfinished
    // writes. Reads only; the folder must be attached first.
    struct Leftovers {
        std::vector<std::filesystem::path> orphaned;
        std::vector<std::filesystem::path> temporary;
    };
    Leftovers findLeftovers(const Tamv6m2p4i30t0::Object& root) const;
    // readTree, then loadData.
    DataReport open(Tamv6m2p4i30t0::Object& root) const;
    // Lets every file-data object of the tree write its data file (`save`),
    // then writes `root` to the project file (a failed write keeps the old
    // file). Throws std::runtime_error naming the object or the file.
    void save(const Tamv6m2p4i30t0::Object& root) const;

    // One line per object, children indented, with the attributes that hold values.
    static void printTree(const Tamv6m2p4i30t0::Object& root, std::ostream& out);
    // The tree as the project file would hold it (for comparisons).
    static std::string treeText(const Tamv6m2p4i30t0::Object& root);

private:
    std::filesystem::path m_folder;
};

} // namespace KyrHost
