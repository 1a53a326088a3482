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

    // Makes the folder the scan repository of the context (creating it and "RawScans").
    void attach(Tamv6m2p4i30t0::ModelContext& context) const;
    // Reads the project file into `root`. Throws std::runtime_error naming the
    // file and line; `root` is then unchanged. Writes nothing.
    void readTree(Tamv6m2p4i30t0::Object& root) const;
    // Lets every file-data object of the tree read its data file
    // (`prepareLoad`, `load`); what it answers is logged. The folder must be
    // attached as the scan repository first. Answers one line for each data
    // file that could not be read or whose object refused it.
    std::vector<std::string> loadData(Tamv6m2p4i30t0::Object& root) const;
    // readTree, then loadData.
    std::vector<std::string> open(Tamv6m2p4i30t0::Object& root) const;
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
