#include "src/Base/ReportXml.h"

#include "DurableFile/DurableFile.h"
#include "TamLib/IOMessages.h"

#include <string>
#include <system_error>

namespace Tam = Tamv6m2p4i30t0;

namespace ReportXml {

namespace {

// The report service's code for a report file that cannot be opened.
constexpr int kCannotOpenReport = 170;

// Escapes the specials; drops what XML 1.0 cannot hold (the text is UTF-8,
// whose continuation bytes are >= 0x80 and so pass).
std::string escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += (u < 0x20 && c != '\t' && c != '\n' && c != '\r') || u == 0x7F ? '?' : c;
        }
    }
    return out;
}

std::string typeName(std::uint32_t code)
{
    switch (code) {
    case Tam::AttrType::String: return "String";
    case Tam::AttrType::Bool: return "bool";
    case Tam::AttrType::Int:
    case Tam::AttrType::Int32: return "int";
    case Tam::AttrType::UInt32: return "unsigned int";
    case Tam::AttrType::Int64: return "int64";
    case Tam::AttrType::UInt64: return "uint64";
    case Tam::AttrType::Double: return "double";
    default: return "code " + std::to_string(code);
    }
}

void writeContainer(const Tam::AttrContainer& container, const Vek_1_1::String& fieldName, std::ostream& out, int depth)
{
    const std::string indent(2 * static_cast<std::size_t>(depth), ' ');
    // A field is named by its parent: containers of one class filed under
    // different names (a run's stages) stay apart.
    const Vek_1_1::String name = fieldName.isEmpty() ? container.getName() : fieldName;
    out << indent << "<Container name=\"" << escaped(name.stringAnsi()) << "\">\n";
    container.attributeVisitor([&](Tam::Attribute& a) {
        if (a.token() == Tam::BaseToken::Name || a.hasFlag(Tam::AttrFlag::Transient)) return true;
        out << indent << "  <Value name=\"" << escaped(container.getAttrName(a.token()).stringAnsi()) << "\" type=\""
            << escaped(typeName(a.typeCode())) << "\">" << escaped(a.getValueAsString().stringAnsi()) << "</Value>\n";
        return true;
    });
    // Fields may share children: a tree folded back on itself stops at this depth.
    constexpr int kMaxDepth = 256;
    for (const Tam::AttrContainer::Field& field : container.fields())
        if (field.container && depth < kMaxDepth) writeContainer(*field.container, field.name, out, depth + 1);
    out << indent << "</Container>\n";
}

} // namespace

bool write(const Tam::AttrContainer& container, std::ostream& out)
{
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    writeContainer(container, Vek_1_1::String(L""), out, 0);
    return static_cast<bool>(out);
}

int writeFile(const Tam::AttrContainer& container, const std::filesystem::path& path)
{
    std::error_code ec;
    const std::filesystem::path folder = path.parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, ec)) return kCannotOpenReport;
    if (!durable::writeFile(path, [&](std::ostream& out) { return write(container, out); }))
        return Tam::IOMessages::StreamBad;
    return Tam::IOMessages::Ok;
}

} // namespace ReportXml
