#include "ProjectStore.h"

#include "HostLogFile.h"
#include "PathChecks.h"
#include "TreeWalk.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/IOMessages.h"
#include "TamLib/ModelFormat.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"
#include "TamLib/TreeObjects.h"
#include "VekBase/TamClass.h"

#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace KyrHost {

namespace Tam = Tamv6m2p4i30t0;

namespace {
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
    std::error_code ec;
    return std::filesystem::is_regular_file(projectFile(), ec);
}

void ProjectStore::attach(Tam::ModelContext& context) const
{
    context.setScanRepository(std::make_unique<Tam::ScanDataRepository>(m_folder));
}

void ProjectStore::checkLocation() const
{
    checkWritableFolder(m_folder);
    checkWritableFile(projectFile());
    const auto rawScans = m_folder / Vek_1_1::String(Tam::ScanDataRepository::kRawScansFolder).stringAnsi();
    std::error_code ec;
    if (std::filesystem::exists(rawScans, ec) && !std::filesystem::is_directory(rawScans, ec))
        throw std::runtime_error(rawScans.string() + ": not a folder");
}

std::vector<std::string> ProjectStore::open(Tam::Object& root) const
{
    readTree(root);
    return loadData(root);
}

void ProjectStore::readTree(Tam::Object& root) const
{
    std::string message;
    if (KyrFile::read(root, Vek_1_1::String(projectFile().string()), &message) != Tam::IOMessages::Ok) {
        throw std::runtime_error(message);
    }
}

std::vector<std::string> ProjectStore::loadData(Tam::Object& root) const
{
    const Vek_1_1::String folder(m_folder.string());
    std::vector<std::string> failed;
    forEachInTree<Tam::FileDataObject>(root, [&](Tam::FileDataObject& data) {
        Tam::FileDataObject::FileInfo info = data.getFileInfo();
        if (info.dataPath.isEmpty()) {
            info.dataPath = data.getFileName(folder, Tam::ScanDataRepository::Existing);
            info.metaPath = data.getFileNameOfMetaData(folder, Tam::ScanDataRepository::Existing);
        }
        // The objects' load results follow their own classes' rules; what
        // the host can tell for all of them is a data file it cannot read.
        const std::string file = info.dataPath.stringAnsi();
        const bool unreadable = !file.empty() && !std::ifstream(file, std::ios::binary);
        const int prepared = data.prepareLoad(&info);
        const int loaded = prepared == 0 ? data.load(&info) : prepared;
        hostLog(5, Vek_1_1::String(L"data of ") + data.getName() + L" (" + info.dataPath +
                       L"): prepareLoad " + Vek_1_1::toText(prepared) + L", load " + Vek_1_1::toText(loaded));
        if (unreadable || prepared != 0)
            failed.push_back("the data of " + data.getName().stringAnsi() + " (" + file + ") " +
                             (unreadable ? std::string("cannot be read")
                                         : "was refused (code " + std::to_string(prepared) + ")"));
    });
    return failed;
}

void ProjectStore::save(const Tam::Object& root) const
{
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
    const Vek_1_1::String folder(m_folder.string());
    forEachInTree<Tam::FileDataObject>(root, [&](Tam::FileDataObject& data) {
        Tam::FileDataObject::FileInfo info;
        info.dataPath = data.getFileName(folder, Tam::ScanDataRepository::ForWriting);
        info.metaPath = data.getFileNameOfMetaData(folder, Tam::ScanDataRepository::ForWriting);
        if (info.dataPath.isEmpty()) return;  // nothing of its own to keep in the project
        if (const int result = data.save(info))
            throw std::runtime_error("cannot save the data of " + data.getName().stringAnsi() + " to " +
                                     info.dataPath.stringAnsi() + " (code " + std::to_string(result) + ")");
    });
    std::string message;
    if (KyrFile::write(root, Vek_1_1::String(projectFile().string()), Tam::ModelFormat::Tagged, false, &message) !=
        Tam::IOMessages::Ok) {
        throw std::runtime_error(message);
    }
}

void ProjectStore::printTree(const Tam::Object& root, std::ostream& out)
{
    printObject(root, out, 0);
}

std::string ProjectStore::treeText(const Tam::Object& root)
{
    std::ostringstream text;
    Tam::WriteContext context(text, Tam::ModelFormat::Tagged, true);
    root.writeTo(context);
    return text.str();
}

} // namespace KyrHost
