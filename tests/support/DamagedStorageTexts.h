// Damaged file storage texts (XML, YAML) that every reader of OpenCV file
// storage must refuse whole: the inputs OpenCV 4.6's reader crashed or hung on
// (found by fuzzing) and a few more, each under the file name it is written as.
#pragma once

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace KyrTestSupport {

struct DamagedText {
    const char* what;
    std::string name; // file name, its extension as a user would hand it in
    std::string bytes;
};

// `text` gzip-compressed, as OpenCV writes a ".gz" file.
inline std::string gzipped(const std::string& text)
{
    z_stream z{};
    deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::vector<DamagedText> damagedStorageTexts()
{
    const std::string whole = "%YAML:1.0\n---\nboardID: 3\nboard_width: 3\nboard_height: 5\n";
    const std::string packed = gzipped(whole);
    return {
        // OpenCV crashed (SEGV) on these two.
        {"NUL bytes in XML", "nul.xml",
         "<?xml version=" + std::string(120, '\0') + "\"1.0\"?>\n<opencv_storage>\n<ser" + std::string(60, '}') +
             "rs>\n  <_>\n ge>v"},
        {"a cut XML declaration", "cut.xml", "<?xml ve_rsion="},
        // OpenCV looped for ever on these three.
        {"four dashes after a document marker", "dashes.yml", "%YAML:1.0\n---a: 1\n----\n"},
        {"four dashes in an indented mapping", "nested.yml", "%YAML:1.0\n  K: 1\n ----\n"},
        {"two YAML documents without a mapping", "shape.yml",
         "%YAML:1.0\n--- -%YAML:1.0\n--- -[[[[[[[[[[[[_[[[[[[[[[[[[_Z\n"},
        // Others a damaged or cut file gives.
        {"a cut XML element", "element.xml", "<?xml version=\"1.0\"?>\n<opencv_storage>\n<boardID>3</boa"},
        {"an unclosed YAML sequence", "open.yml", "%YAML:1.0\n---\nboardID: [ 3\n"},
        {"a YAML sequence at the root", "list.yml", "%YAML:1.0\n---\n- 1\n- 2\n"},
        {"two YAML documents", "two.yml", whole + "---\nboardID: 4\n"},
        {"NUL bytes in YAML", "nul.yml", whole + std::string(16, '\0')},
        {"no format line", "plain.yml", "boardID: 3\n"},
        {"a cut gzip file", "cut.yml.gz", packed.substr(0, packed.size() / 2)},
        {"gzip of damaged YAML", "damaged.yml.gz", gzipped("%YAML:1.0\n---a: 1\n----\n")},
        {"zeros", "zeros.yml", std::string(4096, '\0')},
        {"nesting deeper than a file's", "deep.yml", "%YAML:1.0\n---\nboardID: " + std::string(100, '[') + std::string(100, ']') + "\n"},
        {"a matrix larger than its numbers", "huge.yml",
         "%YAML:1.0\n---\nboardID: 3\nexactBoardCoordinates: !!opencv-matrix\n   rows: 100000\n   cols: 100000\n"
         "   dt: d\n   data: [ 1., 2., 3. ]\n"},
        // Found by fuzzing the readers behind the check: OpenCV reserved INT_MAX rows for a word, and threw
        // std::length_error (not its own cv::Exception) at a key that begins with a colon.
        {"a word for a matrix's rows", "word.yml",
         "%YAML:1.0\n---\nboardID: 3\ndoe: !!opencv-matrix\n   rows: u\n   cols: 4\n   dt: d\n   data: [ 1., 0., 0., 1. ]\n"},
        {"a matrix without numbers", "bare.yml", "%YAML:1.0\n---\nboardID: 3\ndoe:\n   rows: 1\n   cols: [ 2., 0. ]\n   dt: d\n"},
        {"a key that begins with a colon", "colon.yml", "%YAML:1.0\n---\nboardID: 3\nR:\n   rows: 3\n   :ols: 3\n"},
        // OpenCV reads a first key that begins with a dash as a list: a key's look-up threw.
        {"a key that begins with a dash", "dash.yml", "%YAML:1.0\n---\n-qte: \"131/19\"\n"},
    };
}

inline std::filesystem::path writeDamaged(const std::filesystem::path& folder, const DamagedText& t)
{
    const std::filesystem::path path = folder / t.name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << t.bytes;
    return path;
}

} // namespace KyrTestSupport
