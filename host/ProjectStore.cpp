#include "ProjectStore.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/IOMessages.h"
#include "TamLib/ModelFormat.h"
#include "TamLib/Models.h"
#include "TamLib/ScanDataRepository.h"
#include "VekBase/TamClass.h"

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

void ProjectStore::open(Tam::Object& root) const
{
    std::string message;
    if (KyrFile::read(root, Vek_1_1::String(projectFile().string()), &message) != Tam::IOMessages::Ok) {
        throw std::runtime_error(message);
    }
}

void ProjectStore::save(const Tam::Object& root) const
{
    std::error_code ec;
    std::filesystem::create_directories(m_folder, ec);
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
