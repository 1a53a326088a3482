/*
 * Turns a PLY file into point, colour and normal lists in three steps: the header becomes an
 * ordered list of vertex properties, the properties are checked for the names needed, and the body
 * is read one vertex at a time. Each vertex is first decoded into a row of doubles in file order,
 * and its coordinates are then picked by name. The order of the header's property lines therefore
 * fixes the byte layout of a binary record. Failures leave as exceptions, so no partly filled
 * cloud is returned.
 */
#include "sim/scoring/PlyCloud.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

struct Property {
    std::string name;
    int size = 0;   // bytes in a binary body
    char kind = 0;  // 'i' signed, 'u' unsigned, 'f' floating
};

// Looks up both spellings of each scalar type, such as "uchar" and "uint8". The error thrown here
// lacks the file name; readPlyCloud catches it and puts the name in front.
Property propertyOf(const std::string& type, const std::string& name)
{
    static const std::map<std::string, std::pair<int, char>> types{
        {"char", {1, 'i'}},   {"int8", {1, 'i'}},    {"uchar", {1, 'u'}},  {"uint8", {1, 'u'}},
        {"short", {2, 'i'}},  {"int16", {2, 'i'}},   {"ushort", {2, 'u'}}, {"uint16", {2, 'u'}},
        {"int", {4, 'i'}},    {"int32", {4, 'i'}},   {"uint", {4, 'u'}},   {"uint32", {4, 'u'}},
        {"float", {4, 'f'}},  {"float32", {4, 'f'}}, {"double", {8, 'f'}}, {"float64", {8, 'f'}}};
    const auto it = types.find(type);
    if (it == types.end()) throw std::runtime_error("unknown PLY type '" + type + "'");
    return {name, it->second.first, it->second.second};
}

// Size and kind are folded into one switch key, size * 4 plus 0 for floating, 1 for signed and 2
// for unsigned: an int16 gives 2 * 4 + 1 = 9, the case 8 + 1. The bytes are copied with memcpy
// because a value may start at any offset in the record, and they are not swapped. A double holds
// each of these types exactly.
double binaryValue(const char* bytes, const Property& p)
{
    switch (p.size * 4 + (p.kind == 'f' ? 0 : p.kind == 'i' ? 1 : 2)) {
    case 4 + 1: { std::int8_t v; std::memcpy(&v, bytes, 1); return v; }
    case 4 + 2: { std::uint8_t v; std::memcpy(&v, bytes, 1); return v; }
    case 8 + 1: { std::int16_t v; std::memcpy(&v, bytes, 2); return v; }
    case 8 + 2: { std::uint16_t v; std::memcpy(&v, bytes, 2); return v; }
    case 16 + 0: { float v; std::memcpy(&v, bytes, 4); return v; }
    case 16 + 1: { std::int32_t v; std::memcpy(&v, bytes, 4); return v; }
    case 16 + 2: { std::uint32_t v; std::memcpy(&v, bytes, 4); return v; }
    case 32 + 0: { double v; std::memcpy(&v, bytes, 8); return v; }
    default: throw std::runtime_error("unusable PLY property '" + p.name + "'");
    }
}

} // namespace

PlyCloud readPlyCloud(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    const std::string where = file.string() + ": ";
    if (!in) throw std::runtime_error(where + "cannot be read");
    std::string line, format;
    std::getline(in, line);
    // The stream is binary, so a line ending of CR LF leaves the CR on the line.
    if (line != "ply" && line != "ply\r") throw std::runtime_error(where + "not a PLY file");
    std::vector<Property> properties;
    // Stays -1 until a vertex element is seen, which tells "none yet" from an empty cloud of 0
    // vertices.
    long long vertices = -1;
    bool inVertex = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string word;
        words >> word;
        // Stops with the stream on the first byte of the body; the size computation and the
        // reading below both start from there.
        if (word == "end_header") break;
        if (word == "format") words >> format;
        else if (word == "element") {
            std::string name;
            long long count = -1;
            words >> name >> count;
            if (!words) throw std::runtime_error(where + "an element without a readable count");
            // Property lines belong to the element above them, so those of a later element such as
            // the faces must not widen the vertex record.
            inVertex = name == "vertex";
            if (inVertex) vertices = count;
            else if (vertices < 0) throw std::runtime_error(where + "elements before the vertices are not read");
        } else if (word == "property" && inVertex) {
            std::string type, name;
            words >> type >> name;
            // A list has its own length in each vertex, which would break the fixed stride.
            if (type == "list") throw std::runtime_error(where + "a list property on the vertices");
            try {
                properties.push_back(propertyOf(type, name));
            } catch (const std::runtime_error& e) {
                throw std::runtime_error(where + e.what());
            }
        }
    }
    if (format != "ascii" && format != "binary_little_endian")
        throw std::runtime_error(where + "format '" + format + "' is not read");
    std::map<std::string, std::size_t> column;
    // When a name occurs twice, the later property wins; both still take their place in the
    // record.
    for (std::size_t i = 0; i < properties.size(); ++i) column[properties[i].name] = i;
    const auto has = [&](std::initializer_list<const char*> names) {
        for (const char* n : names)
            if (!column.count(n)) return false;
        return true;
    };
    if (vertices < 0 || !has({"x", "y", "z"})) throw std::runtime_error(where + "no vertices with x, y, z");
    const bool colour = has({"red", "green", "blue"});
    const bool normals = has({"nx", "ny", "nz"});
    std::size_t stride = 0;
    for (const Property& p : properties) stride += static_cast<std::size_t>(p.size);

    // A vertex takes at least its stride in a binary body and two characters per value in text: no more
    // vertices than the rest of the file can hold are reserved.
    const std::streamoff bodyStart = in.tellg();
    // Measures the rest of the file by seeking to its end; the position must be put back before
    // the body is read.
    in.seekg(0, std::ios::end);
    const std::streamoff bodyBytes = std::max<std::streamoff>(0, in.tellg() - bodyStart);
    in.seekg(bodyStart);
    const std::size_t vertexBytes = std::max<std::size_t>(1, format == "ascii" ? 2 * properties.size() : stride);
    PlyCloud cloud;
    // With three floats the stride is 12, so a header that claims 1000 vertices over a body of
    // 6000 bytes reserves room for 500.
    cloud.points.reserve(std::min(static_cast<std::size_t>(vertices), static_cast<std::size_t>(bodyBytes) / vertexBytes));
    std::vector<double> values(properties.size());
    std::vector<char> record(stride);
    for (long long v = 0; v < vertices; ++v) {
        if (format == "ascii") {
            for (double& value : values) in >> value;
        } else {
            in.read(record.data(), static_cast<std::streamsize>(stride));
            std::size_t at = 0;
            for (std::size_t i = 0; i < properties.size(); ++i) {
                values[i] = binaryValue(record.data() + at, properties[i]);
                at += static_cast<std::size_t>(properties[i].size);
            }
        }
        // Checked before anything is appended, so a vertex cut short, or a text value that is not
        // a number, never reaches the cloud. The number in the message counts from 0.
        if (!in) throw std::runtime_error(where + "the body ends before vertex " + std::to_string(v));
        const auto value = [&](const char* name) { return values[column[name]]; };
        cloud.points.emplace_back(value("x"), value("y"), value("z"));
        // saturate_cast rounds and limits to 0..255, so a stored 300 becomes 255.
        if (colour)
            cloud.rgb.emplace_back(cv::saturate_cast<std::uint8_t>(value("red")),
                                   cv::saturate_cast<std::uint8_t>(value("green")),
                                   cv::saturate_cast<std::uint8_t>(value("blue")));
        if (normals) cloud.normals.emplace_back(value("nx"), value("ny"), value("nz"));
    }
    return cloud;
}

} // namespace sim
