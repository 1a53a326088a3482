// The user's guide (README.md at the top of the source tree) as the tests
// read it: whether a flag, a verb or a file name is written in it.
#pragma once

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ReadmeTest {

inline const std::string& readmeText()
{
    static const std::string text = [] {
        std::ifstream in(std::filesystem::path(KYR_SOURCE_DIR) / "README.md", std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }();
    return text;
}

// `word` written as code: a code span that starts with it (`select PATH`),
// or, for a flag, the flag standing on its own anywhere (`kyr_host --demo`,
// [--log FILE]).
inline bool mentionsAsCode(const std::string& word)
{
    const std::string& text = readmeText();
    const auto isWordChar = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; };
    const bool flag = word.rfind("--", 0) == 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const std::size_t end = at + word.size();
        if (end < text.size() && isWordChar(text[end])) continue;
        if (at > 0 && text[at - 1] == '`') return true;
        if (flag && at > 0 && !isWordChar(text[at - 1])) return true;
    }
    return false;
}

// The names the guide's table of the main job's outputs may give a file or
// folder of the project folder, the first the one a test reports: folders
// with their slash, the recording and its records as `<scan>-<id>.qvr` or by
// their extension alone (their names carry the scan's identifier).
inline std::vector<std::string> guideNamesOf(const std::filesystem::directory_entry& entry)
{
    const std::string name = entry.path().filename().string();
    if (entry.is_directory()) return {name + "/"};
    const std::string extension = entry.path().extension().string();
    for (const char* recorded : {".qvr", ".feas", ".trgs"})
        if (extension == recorded && name != recorded) return {"<scan>-<id>" + extension, extension};
    return {name};
}

// The entries of `folder` (not below it) that the guide does not name.
inline std::vector<std::string> unnamedOutputs(const std::filesystem::path& folder)
{
    std::vector<std::string> unnamed;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::vector<std::string> names = guideNamesOf(entry);
        if (std::none_of(names.begin(), names.end(), mentionsAsCode)) unnamed.push_back(names.front());
    }
    return unnamed;
}

} // namespace ReadmeTest
