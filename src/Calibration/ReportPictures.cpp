/*
 * Saves report pictures as PNG files and keeps a list of them inside the report data, from which
 * they can later be copied to another folder. Saving writes the file first and lists it
 * afterwards, so a failed write leaves the list as it was. Copying reads the folder and the names
 * back from that list and needs no other state.
 */
#include "src/Calibration/ReportPictures.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/VgLogging.h"

#include "TamLib/Attr.h"

#include <opencv2/imgcodecs.hpp>

#include <system_error>

namespace fs = std::filesystem;
using Vek_1_1::String;

namespace ReportPictures {

namespace {

// A file name without folders that ends in ".png".
bool plainPngName(const std::string& name)
{
    // Comparing the path with its own filename() refuses "x/a.png". The backslash needs its own
    // test because it is no separator on Linux. The extension is case-sensitive, so "a.PNG" is
    // refused.
    const fs::path p(name);
    return !name.empty() && p.filename() == p && p.extension() == ".png" && name.find('\\') == std::string::npos &&
           name != ".png";
}

Tam::AttrContainer& listOf(Tam::AttrContainer& report)
{
    if (Tam::AttrContainer* list = report.getField(String(kContainer))) return *list;
    // As the report service adds its sub-containers (field flags 16).
    Vek_1_1::SmartPtr<Tam::AttrContainer> list(new Tam::AttrContainer());
    list->init();
    list->setName(String(kContainer), 0);
    report.addField(list, String(kContainer), 16);
    return *list;
}

} // namespace

bool add(Tam::AttrContainer& report, const std::wstring& key, const fs::path& folder, const std::string& fileName,
         const cv::Mat& image)
{
    // A picture keyed kFolder would overwrite the entry that holds the folder.
    if (!plainPngName(fileName) || image.empty() || key.empty() || key == kFolder) {
        KYR_LOG(1, L"Report picture %hs is not made (name, key or image unusable).", fileName.c_str());
        return false;
    }
    std::error_code ec;
    // The error code is not looked at here: without a folder the write below fails and is logged.
    fs::create_directories(folder, ec);
    const fs::path file = folder / fileName;
    bool written = false;
    try {
        written = cv::imwrite(file.string(), image);
    } catch (const cv::Exception& e) {
        KYR_LOG(1, L"Report picture %hs: %hs", file.c_str(), e.what());
    }
    if (!written) {
        KYR_LOG(1, L"Report picture %hs cannot be written.", file.c_str());
        return false;
    }
    Tam::AttrContainer& list = listOf(report);
    setAttrValue<String>(list, String(kFolder), String(std::string_view(folder.string())));
    setAttrValue<String>(list, String(key), String(std::string_view(fileName)));
    return true;
}

int copyInto(const Tam::AttrContainer& report, const fs::path& target)
{
    const Tam::AttrContainer* list = report.getField(String(kContainer));
    if (!list) return 0;
    const auto* folderAttr = list->findAttr<Tam::Attr<String>>(String(kFolder));
    if (!folderAttr) return 0;
    const fs::path folder(folderAttr->value().stringAnsi());
    int copied = 0;
    list->attributeVisitor([&](Tam::Attribute& a) {
        const String name = list->getAttrName(a.token());
        // The folder entry and the list's own name are attributes too, but not pictures.
        if (name == String(kFolder) || a.token() == Tam::BaseToken::Name) return true;
        const std::string file = a.getValueAsString().stringAnsi();
        std::error_code ec;
        if (!plainPngName(file) || !fs::is_regular_file(folder / file, ec)) return true;
        // Copying a file onto itself is an error for copy_file, so it is not counted.
        if (fs::copy_file(folder / file, target / file, fs::copy_options::overwrite_existing, ec)) ++copied;
        else KYR_LOG(5, L"Report picture %hs cannot be copied: %hs", file.c_str(), ec.message().c_str());
        return true;
    });
    return copied;
}

} // namespace ReportPictures
