#include "CheckedStorage/CheckedStorage.h"

#include <libxml/parser.h>
#include <opencv2/core.hpp>
#include <yaml.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace checked {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr int kMaxDepth = 64;

std::string lineText(std::size_t line) { return "line " + std::to_string(line); }

std::string xmlDamage(std::string_view text)
{
    static const bool initialised = (xmlInitParser(), true);
    (void)initialised;
    const std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> context(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!context) throw std::bad_alloc();
    xmlDocPtr doc = xmlCtxtReadMemory(context.get(), text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc != nullptr) {
        xmlFreeDoc(doc);
        return {};
    }
    const xmlError& e = context->lastError;
    return "is not well-formed XML (" + lineText(static_cast<std::size_t>(std::max(e.line, 1))) + ")";
}

// OpenCV writes its directive as "%YAML:1.0", which libyaml does not read.
std::string standardDirective(std::string_view text)
{
    std::string out(text);
    const std::size_t at = out.starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    const std::string_view rest = std::string_view(out).substr(at);
    if (rest.starts_with("%YAML:1.") || rest.starts_with("%YAML 1.")) {
        const std::size_t end = out.find_first_not_of("0123456789", at + 8);
        out.replace(at, (end == std::string::npos ? out.size() : end) - at, "%YAML 1.1");
    }
    return out;
}

class YamlParser {
public:
    // Keeps its own copy of the text, which the parser reads as it goes.
    explicit YamlParser(std::string text) : m_text(std::move(text))
    {
        if (!yaml_parser_initialize(&m_parser)) throw std::bad_alloc();
        yaml_parser_set_input_string(&m_parser, reinterpret_cast<const unsigned char*>(m_text.data()), m_text.size());
    }
    ~YamlParser() { yaml_parser_delete(&m_parser); }
    YamlParser(const YamlParser&) = delete;
    YamlParser& operator=(const YamlParser&) = delete;

    // The next event's type; nothing when the text is not well formed.
    std::optional<yaml_event_type_t> next()
    {
        yaml_event_t event;
        if (!yaml_parser_parse(&m_parser, &event)) return std::nullopt;
        const yaml_event_type_t type = event.type;
        yaml_event_delete(&event);
        return type;
    }
    std::string problem() const
    {
        return lineText(m_parser.problem_mark.line + 1) + ": " + (m_parser.problem ? m_parser.problem : "unreadable");
    }

private:
    const std::string m_text;
    yaml_parser_t m_parser;
};

// Well formed, one document whose root is a mapping (OpenCV's reader loops on some other shapes) and nested
// no deeper than kMaxDepth (OpenCV's reader recurses once a level).
std::string yamlDamage(std::string_view text)
{
    YamlParser parser(standardDirective(text));
    int documents = 0;
    int depth = 0;
    bool rootNext = false;
    for (;;) {
        const std::optional<yaml_event_type_t> type = parser.next();
        if (!type) return "is not well-formed YAML (" + parser.problem() + ")";
        if (*type == YAML_STREAM_END_EVENT) break;
        if (*type == YAML_MAPPING_START_EVENT || *type == YAML_SEQUENCE_START_EVENT) ++depth;
        if (*type == YAML_MAPPING_END_EVENT || *type == YAML_SEQUENCE_END_EVENT) --depth;
        if (depth > kMaxDepth) return "nests deeper than " + std::to_string(kMaxDepth) + " levels";
        if (rootNext && *type != YAML_MAPPING_START_EVENT) return "is not one YAML document whose root is a mapping";
        rootNext = *type == YAML_DOCUMENT_START_EVENT;
        if (rootNext && ++documents > 1) return "is not one YAML document whose root is a mapping";
    }
    return documents == 1 ? std::string() : "is not one YAML document whose root is a mapping";
}

bool gzipped(std::string_view bytes) { return bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b'; }

// Inflates the gzip members of `bytes` (trailing bytes that begin no member are ignored, as zlib's own reader
// does); nothing when a member is damaged or cut, or the text would exceed kMaxTextBytes.
std::optional<std::string> inflateGzip(std::string_view bytes)
{
    z_stream z{};
    if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) throw std::bad_alloc();
    const std::unique_ptr<z_stream, int (*)(z_streamp)> owner(&z, inflateEnd);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = static_cast<uInt>(bytes.size());
    std::string out;
    char chunk[1 << 16];
    for (;;) {
        z.next_out = reinterpret_cast<Bytef*>(chunk);
        z.avail_out = sizeof chunk;
        const int status = inflate(&z, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) return std::nullopt;
        out.append(chunk, sizeof chunk - z.avail_out);
        if (out.size() > kMaxTextBytes) return std::nullopt;
        if (status == Z_STREAM_END) {
            const std::string_view rest(reinterpret_cast<const char*>(z.next_in), z.avail_in);
            if (!gzipped(rest)) return out;
            inflateReset(&z);
        } else if (z.avail_in == 0 && z.avail_out != 0) {
            return std::nullopt; // cut
        }
    }
}

// A matrix extent as OpenCV's reader takes it: 0 when missing, the number (rounded), else INT_MAX.
double extent(const cv::FileNode& node)
{
    if (node.empty()) return 0.0;
    if (node.isInt() || node.isReal()) return std::max(std::round(static_cast<double>(node)), 0.0);
    return std::numeric_limits<int>::max();
}

// Channels of a matrix's element type ("3d": 3), 1 when it states none.
double channels(const cv::FileNode& dt)
{
    const std::string text = dt.isString() ? static_cast<std::string>(dt) : std::string();
    const long n = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<double>(std::clamp(n, 1L, 512L));
}

// The first matrix (a mapping of "rows", "cols", "sizes" or "data") whose stated size its numbers cannot fill, by
// its key: OpenCV's reader reserves the stated size before it reads the numbers. Empty when none.
std::string oversizedMatrix(const cv::FileNode& root)
{
    std::vector<std::pair<cv::FileNode, std::string>> open{{root, "the root"}};
    while (!open.empty()) {
        const auto [node, key] = open.back();
        open.pop_back();
        if (!node.isMap() && !node.isSeq()) continue;
        if (node.isMap() && (!node["data"].empty() || !node["rows"].empty() || !node["cols"].empty() ||
                             !node["sizes"].empty())) {
            double stated = 1.0;
            if (!node["sizes"].empty()) {
                for (const cv::FileNode& n : node["sizes"]) stated *= extent(n);
            } else {
                stated = extent(node["rows"]) * extent(node["cols"]);
            }
            if (!(stated * channels(node["dt"]) <= static_cast<double>(node["data"].size()))) return key;
        }
        for (const cv::FileNode& child : node)
            open.emplace_back(child, node.isMap() ? "\"" + child.name() + "\"" : "an element of " + key);
    }
    return {};
}

Storage refuse(Storage s, Refusal refusal, std::string why)
{
    s.refusal = refusal;
    s.why = std::move(why);
    s.fs.release();
    return s;
}

} // namespace

std::string damageOf(std::string_view text)
{
    if (text.find('\0') != std::string_view::npos) return "holds NUL bytes";
    const std::string_view body = text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
    if (body.starts_with("<?xml")) return xmlDamage(text);
    if (body.starts_with("%YAML") || body.starts_with("{")) return yamlDamage(text);
    return "is neither XML nor YAML";
}

Storage openStorage(const std::filesystem::path& path)
{
    Storage s;
    s.file = path.string();
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return refuse(std::move(s), Refusal::missing, "does not exist");
    if (!std::filesystem::is_regular_file(status)) return refuse(std::move(s), Refusal::notAFile, "is not a file");
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec) return refuse(std::move(s), Refusal::unreadable, "cannot be read: " + ec.message());
    if (size == 0) return refuse(std::move(s), Refusal::empty, "is empty");
    if (size > kMaxTextBytes) return refuse(std::move(s), Refusal::damaged, "is too large for a file storage text");

    std::ifstream in(path, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    if (!in.is_open() || in.bad()) return refuse(std::move(s), Refusal::unreadable, "cannot be read");
    if (bytes.empty()) return refuse(std::move(s), Refusal::empty, "is empty");
    if (s.file.ends_with(".gz") && gzipped(bytes)) {
        std::optional<std::string> text = inflateGzip(bytes);
        if (!text) return refuse(std::move(s), Refusal::damaged, "does not inflate whole");
        bytes = std::move(*text);
    }
    s.text = std::move(bytes);
    if (std::string why = damageOf(s.text); !why.empty()) return refuse(std::move(s), Refusal::damaged, why);
    try {
        if (!s.fs.open(s.text, cv::FileStorage::READ | cv::FileStorage::MEMORY))
            return refuse(std::move(s), Refusal::damaged, "is not a file storage text");
        // Where OpenCV's reader sees another root than the check above (a key
        // beginning with a dash reads as a list), looking a key up would throw.
        if (!s.fs.root().isMap())
            return refuse(std::move(s), Refusal::damaged, "has no map of keys at its top level");
        if (const std::string matrix = oversizedMatrix(s.fs.root()); !matrix.empty())
            return refuse(std::move(s), Refusal::damaged, "holds " + matrix + ", a matrix larger than its numbers");
    } catch (const cv::Exception& e) {
        return refuse(std::move(s), Refusal::damaged, "is not a readable file storage text: " + e.msg);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        // OpenCV's reader lets some of its own errors through (std::length_error).
        return refuse(std::move(s), Refusal::damaged, std::string("is not a readable file storage text: ") + e.what());
    }
    return s;
}

} // namespace checked
