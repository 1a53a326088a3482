// The pictures of a printed report, drawn from the run's own data.
//
// A run saves each picture as a PNG file in a folder of its own (the run
// folder, beside its report XML) and lists it in the report data's
// sub-container "ReportPictures": the String value "Folder" holds the
// folder, and one String value per picture, named by the picture's key,
// holds the file's name. A style sheet shows a picture by its key
// (ReportCommon.xsl, template "picture") with the file name as the image's
// source, so the file must lie beside the HTML: the report creators copy
// the listed files into their work folder (copyInto); a report made beside
// its XML finds them in place.
//
// Threads: the caller's; the report data must not change meanwhile.
#pragma once

#include "TamLib/AttrContainer.h"

#include <opencv2/core/mat.hpp>

#include <filesystem>
#include <string>

namespace ReportPictures {

inline constexpr const wchar_t* kContainer = L"ReportPictures";
inline constexpr const wchar_t* kFolder = L"Folder";

// Writes `image` as `folder`/`fileName` (a plain name ending in ".png") and
// lists it under `key`; false (logged, nothing listed) when the name is not
// plain, the image is empty or the file cannot be written. A key listed
// before gets the new file. All pictures of one report share one folder:
// the latest folder given is kept.
bool add(Tamv6m2p4i30t0::AttrContainer& report, const std::wstring& key, const std::filesystem::path& folder,
         const std::string& fileName, const cv::Mat& image);

// Copies every listed picture that exists into `target`, replacing files of
// the same name; the number copied.
int copyInto(const Tamv6m2p4i30t0::AttrContainer& report, const std::filesystem::path& target);

} // namespace ReportPictures
