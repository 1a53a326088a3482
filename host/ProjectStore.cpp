/*
 * Moves a project between its folder and the object tree. Opening reads the project file into the
 * tree and then loads the data files the objects name, collecting lost and missing files in a
 * report. Saving runs the other way in a fixed order: data files, changed scans, the project file,
 * and last the removal of deleted scans' files. attach ties saving to the scan repository, so that
 * a commit stores the project too. findLeftovers compares the folder with the tree and only lists
 * what it finds.
 */
#include "ProjectStore.h"

#include "HostLogFile.h"
#include "PathChecks.h"
#include "TreeWalk.h"

#include "DurableFile/DurableFile.h"
#include "KyrFile/KyrFile.h"
#include "TamLib/IOMessages.h"
#include "TamLib/ModelFormat.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"
#include "TamLib/TreeObjects.h"
#include "VekBase/TamClass.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;

namespace {

// Beyond this (metres, or a scale factor) a transform carries points past
// any real model, and 1e308 overflows every point it moves.
constexpr double kMaxTransformValue = 1e9;

// Stream formatting keeps the messages short: the limit reads 1e+09, where std::to_string would
// print all its digits and six decimals.
std::string numberText(double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}
// Prints one line per object and then its children, two spaces deeper per level. The name is
// already there in quotes, so its attribute is skipped, as are attributes that are zero.
void printObject(const Tam::Object& object, std::ostream& out, int depth)
{
    out << std::string(2 * depth, ' ') << object.getClassType()->name().stringAnsi() << " \""
        << object.getName().stringAnsi() << "\"";
    object.attributeVisitor([&](Tam::Attribute& attribute) {
        if (attribute.token() != Tam::BaseToken::Name && !attribute.isZero()) {
            out << ' ' << attribute.name().stringAnsi() << '=' << attribute.getValueAsString().stringAnsi();
        }
        return true;
    });
    out << '\n';
    for (const auto& child : object.children()) {
        printObject(*child, out, depth + 1);
    }
}

} // namespace

ProjectStore::ProjectStore(std::filesystem::path folder) : m_folder(std::move(folder)) {}

bool ProjectStore::exists() const
{
    // With the error code, a folder that cannot be looked into counts as holding no project
    // instead of throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(projectFile(), ec);
}

void ProjectStore::attach(Tam::ModelContext& context) const
{
    // The saver set below runs long after this method returns. It holds its own copy of the store,
    // but only a reference to the context, which must still exist whenever a commit runs.
    auto repository = std::make_unique<Tam::ScanDataRepository>(m_folder);
    // A commit keeps the project on the disk before its revision is recorded.
    repository->setProjectSaver([store = *this, &context] {
        // The saver answers with a code, so a failure of save is logged here and becomes
        // CannotOpenWrite, whatever its cause; 0 means the project is stored.
        try {
            store.save(*context.theRoot());
            hostLog(5, Vek_1_1::String(L"Project committed to ") + Vek_1_1::String(store.projectFile().string()));
            return 0;
        } catch (const std::exception& e) {
            hostLog(1, Vek_1_1::String(L"The project could not be committed: ") + Vek_1_1::String(e.what()));
            std::cerr << "kyr_host: the project could not be committed: " << e.what() << '\n';
            return static_cast<int>(Tam::IOMessages::CannotOpenWrite);
        }
    });
    context.setScanRepository(std::move(repository));
}

void ProjectStore::checkLocation() const
{
    checkWritableFolder(m_folder);
    checkWritableFile(projectFile());
    const auto rawScans = m_folder / Vek_1_1::String(Tam::ScanDataRepository::kRawScansFolder).stringAnsi();
    std::error_code ec;
    // A folder that does not exist yet is accepted; only something else standing under its name is
    // refused.
    if (std::filesystem::exists(rawScans, ec) && !std::filesystem::is_directory(rawScans, ec))
        throw std::runtime_error(rawScans.string() + ": not a folder");
}

ProjectStore::DataReport ProjectStore::open(Tam::Object& root) const
{
    // The tree must be read first, because loadData finds its files by walking the objects in it.
    readTree(root);
    return loadData(root);
}

void ProjectStore::readTree(Tam::Object& root) const
{
    std::string message;
    if (KyrFile::read(root, Vek_1_1::String(projectFile().string()), &message) != Tam::IOMessages::Ok) {
        throw std::runtime_error(message);
    }
    // A transform that is not finite would carry every point of the object out of the model.
    forEachInTree<Tam::Object>(root, [&](Tam::Object& object) {
        const Vek_1_1::Mat4d<double> trafo = object.getTrafoOut();
        // The finite test has to come first: a comparison with NaN is false, so NaN would pass the
        // limit test. A shift of 1e10 is finite and is caught by the limit.
        for (int i = 0; i < 16; ++i)
            if (!std::isfinite(trafo[i]))
                throw std::runtime_error(projectFile().string() + ": the transform of " +
                                         object.getName().stringAnsi() + " holds a value that is not finite");
            else if (std::abs(trafo[i]) > kMaxTransformValue)
                throw std::runtime_error(projectFile().string() + ": the transform of " +
                                         object.getName().stringAnsi() + " holds " + numberText(trafo[i]) +
                                         ", beyond the " + numberText(kMaxTransformValue) +
                                         " metres a model's coordinates may reach");
    });
}

ProjectStore::DataReport ProjectStore::loadData(Tam::Object& root) const
{
    const Vek_1_1::String folder(m_folder.string());
    DataReport report;
    forEachInTree<Tam::FileDataObject>(root, [&](Tam::FileDataObject& data) {
        Tam::FileDataObject::FileInfo info = data.getFileInfo();
        // An object that names no data file is looked up by the file name it would have in this
        // project's folder; both paths are then replaced together.
        if (info.dataPath.isEmpty()) {
            info.dataPath = data.getFileName(folder, Tam::ScanDataRepository::Existing);
            info.metaPath = data.getFileNameOfMetaData(folder, Tam::ScanDataRepository::Existing);
        }
        // The objects' load results follow their own classes' rules; what
        // the host can tell for all of them is a data file it cannot read.
        const std::string file = info.dataPath.stringAnsi();
        std::error_code ec;
        // An empty path means the object has no data file, which is neither missing nor
        // unreadable.
        const bool missing = !file.empty() && !std::filesystem::exists(file, ec);
        // Opening the file is the test, since a file can exist and still refuse to be read.
        const bool unreadable = !file.empty() && !missing && !std::ifstream(file, std::ios::binary);
        const int prepared = data.prepareLoad(&info);
        // load runs only after prepareLoad answered 0. Otherwise the refusal's code stands in for
        // the load result in the log line.
        const int loaded = prepared == 0 ? data.load(&info) : prepared;
        hostLog(5, Vek_1_1::String(L"data of ") + data.getName() + L" (" + info.dataPath +
                       L"): prepareLoad " + Vek_1_1::toText(prepared) + L", load " + Vek_1_1::toText(loaded));
        const std::string what = "the data of " + data.getName().stringAnsi() + " (" + file + ") ";
        // A refusal outweighs a missing file: if the file is absent and prepareLoad answers 5, the
        // object is listed as lost, and only with 0 as missing.
        if (unreadable || prepared != 0)
            report.lost.push_back(what + (unreadable ? std::string("cannot be read")
                                                     : "was refused (code " + std::to_string(prepared) + ")"));
        else if (missing)
            report.missing.push_back(what + "is not there");
    });
    // Scans keep their files in the repository, under their scan ids; an
    // index that lost scans loses them for the project.
    const Tam::ScanDataRepository* repository = root.findScanRepository();
    if (repository)
        for (const std::string& problem : repository->indexProblems()) report.lost.push_back(problem);
    forEachInTree<Tam::PtSetObject>(root, [&](Tam::PtSetObject& scan) {
        // Without a repository both paths are empty, and the loop below reports nothing.
        const auto [dataFile, metaFile] = repository ? repository->recordedFiles(scan.getScanId())
                                                     : std::pair<std::filesystem::path, std::filesystem::path>{};
        for (const std::filesystem::path& file : {dataFile, metaFile}) {
            std::error_code ec;
            // An empty path means no file is recorded. A folder in the file's place, or a path
            // that cannot be checked, counts as a lost file.
            if (!file.empty() && !std::filesystem::is_regular_file(file, ec))
                report.lost.push_back("the scan " + scan.getName().stringAnsi() + " has lost its file " + file.string());
        }
    });
    return report;
}

ProjectStore::Leftovers ProjectStore::findLeftovers(const Tam::Object& root) const
{
    namespace fs = std::filesystem;
    std::set<fs::path> referenced;
    // Paths are brought to one canonical form, so that a file named through a link or a relative
    // path matches the one found in the folder. The weak form also takes paths that do not exist.
    const auto keep = [&](const Vek_1_1::String& file) {
        if (!file.isEmpty()) referenced.insert(fs::weakly_canonical(fs::path(file.stringAnsi())));
    };
    const Vek_1_1::String folder(m_folder.string());
    forEachInTree<Tam::FileDataObject>(root, [&](Tam::FileDataObject& data) {
        // Both the path the object carries and the one derived from its name are kept, so a file
        // that either of them leads to is not called orphaned.
        keep(data.getFileInfo().dataPath);
        keep(data.getFileInfo().metaPath);
        keep(data.getFileName(folder, Tam::ScanDataRepository::Existing));
        keep(data.getFileNameOfMetaData(folder, Tam::ScanDataRepository::Existing));
    });
    const Tam::ScanDataRepository* repository = root.findScanRepository();
    forEachInTree<Tam::PtSetObject>(root, [&](Tam::PtSetObject& scan) {
        keep(scan.getFileInfo().dataPath);
        keep(scan.getFileInfo().metaPath);
        if (!repository) return;
        const auto [dataFile, metaFile] = repository->recordedFiles(scan.getScanId());
        keep(Vek_1_1::String(dataFile.string()));
        keep(Vek_1_1::String(metaFile.string()));
    });
    // Data files are the scan files in "RawScans" and, in the folder itself,
    // the files named after objects, whose names end in a scan identifier.
    static const std::regex objectFile(".*-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.[A-Za-z]+");
    const fs::path rawScans = m_folder / Vek_1_1::String(Tam::ScanDataRepository::kRawScansFolder).stringAnsi();
    Leftovers found;
    std::error_code ec;
    // A folder that cannot be read ends the walk without an exception, and the lists then hold
    // what was found up to there.
    for (auto it = fs::recursive_directory_iterator(m_folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (!it->is_regular_file(ec)) continue;
        const fs::path& file = it->path();
        const bool inRawScans = file.parent_path() == rawScans;
        // Only files directly in the scan folder or the project folder can be orphaned. In the
        // latter, "Wall-0f8e1c2a-1b2c-3d4e-5f60-0123456789ab.dat" matches the pattern, while the
        // project's other files stay out of the list. The scan index is excepted because no object
        // refers to it.
        const bool dataFile = (inRawScans && file.filename() != Vek_1_1::String(Tam::ScanDataRepository::kIndexFile).stringAnsi()) ||
                              (file.parent_path() == m_folder && std::regex_match(file.filename().string(), objectFile));
        // Tested first, so that an unfinished file among the scans is listed as temporary and not
        // as orphaned.
        if (durable::isTemporaryFile(file))
            found.temporary.push_back(file);
        else if (dataFile && !referenced.count(fs::weakly_canonical(file)))
            found.orphaned.push_back(file);
    }
    // Directories are read in no fixed order; sorting gives the same lists for the same folder.
    std::sort(found.temporary.begin(), found.temporary.end());
    std::sort(found.orphaned.begin(), found.orphaned.end());
    return found;
}

void ProjectStore::save(const Tam::Object& root) const
{
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    const Vek_1_1::String folder(m_folder.string());
    // Data files come before the project file. If one of them fails, the exception leaves the
    // project file as it was, and it is not written to refer to data that was never stored.
    forEachInTree<Tam::FileDataObject>(root, [&](Tam::FileDataObject& data) {
        Tam::FileDataObject::FileInfo info;
        info.dataPath = data.getFileName(folder, Tam::ScanDataRepository::ForWriting);
        info.metaPath = data.getFileNameOfMetaData(folder, Tam::ScanDataRepository::ForWriting);
        if (info.dataPath.isEmpty()) return;  // nothing of its own to keep in the project
        if (const int result = data.save(info))
            throw std::runtime_error("cannot save the data of " + data.getName().stringAnsi() + " to " +
                                     info.dataPath.stringAnsi() + " (code " + std::to_string(result) + ")");
    });
    // A scan whose points changed in memory since they were written (coloured
    // anew, balanced) keeps the change: its files are written again.
    forEachInTree<Tam::PtSetObject>(root, [&](Tam::PtSetObject& scan) {
        const Vek_1_1::SmartPtr<Tam::ScanDataXYZ> points = scan.getPointSet();
        // A scan that is unchanged or not in memory is passed over: its files already hold what
        // there is.
        if (!points || !points->isModified() || !scan.hasValidData()) return;
        Tam::FileDataObject::FileInfo info;
        info.dataPath = scan.getFileName(folder, Tam::ScanDataRepository::ForWriting);
        info.metaPath = scan.getFileNameOfMetaData(folder, Tam::ScanDataRepository::ForWriting);
        // Points and meta data are written as a pair, so a scan lacking either name is left out.
        if (info.dataPath.isEmpty() || info.metaPath.isEmpty()) return;
        if (const int result = scan.save(&info))
            throw std::runtime_error("cannot save the points of " + scan.getName().stringAnsi() + " to " +
                                     info.dataPath.stringAnsi() + " (code " + std::to_string(result) + ")");
    });
    std::string message;
    if (KyrFile::write(root, Vek_1_1::String(projectFile().string()), Tam::ModelFormat::Tagged, false, &message) !=
        Tam::IOMessages::Ok) {
        throw std::runtime_error(message);
    }
    // The saved project no longer holds the scans deleted since: their files can go.
    Tam::ScanDataRepository* repository = root.findScanRepository();
    const Vek_1_1::Directory* directory = repository ? repository->getDirectory() : nullptr;
    // Clean-up happens only when the repository works in this very folder. After saving to another
    // folder, the scans still belong to the project at the old place, and dropping them would
    // damage it. A failed comparison also answers false and keeps the files.
    if (!directory || !std::filesystem::equivalent(directory->path(), m_folder, ec)) return;
    // Collected from the tree just written; the repository takes a scan whose id is not in this
    // set as deleted.
    std::set<Tam::Uuid> inUse;
    forEachInTree<Tam::PtSetObject>(root, [&](Tam::PtSetObject& scan) { inUse.insert(scan.getScanId()); });
    // The project is already stored at this point, so a failure here is only logged and does not
    // make the save fail.
    if (repository->dropDeletedScans(inUse) != Tam::IOMessages::Ok)
        hostLog(3, L"The files of deleted scans are kept: the scan index cannot be written");
}

void ProjectStore::printTree(const Tam::Object& root, std::ostream& out)
{
    printObject(root, out, 0);
}

// Uses the objects' own writeTo in the Tagged format, the one save chooses for the project file,
// and not the short listing of printTree.
std::string ProjectStore::treeText(const Tam::Object& root)
{
    std::ostringstream text;
    Tam::WriteContext context(text, Tam::ModelFormat::Tagged, true);
    root.writeTo(context);
    return text.str();
}

} // namespace KyrHost
