// Opening an OpenCV file storage for writing YAML, with a plain error for a
// folder that does not exist (OpenCV would log its own message first).
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

#include <opencv2/core/persistence.hpp>

namespace sim {

// Throws std::runtime_error naming `what` and the path when it cannot be written.
inline void openYamlForWriting(cv::FileStorage& fs, const std::string& path, const std::string& what)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    std::error_code ec;
    if (parent.empty() || std::filesystem::is_directory(parent, ec)) {
        try {
            fs.open(path, cv::FileStorage::WRITE | cv::FileStorage::FORMAT_YAML);
        } catch (const cv::Exception&) {
        }
    }
    if (!fs.isOpened())
        throw std::runtime_error("cannot write the " + what + " " + path);
}

} // namespace sim
