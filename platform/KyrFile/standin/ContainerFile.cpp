#include "KyrFile/KyrFile.h"

#include "DurableFile/DurableFile.h"
#include "TamLib/AttrContainer.h"
#include "TamLib/IOMessages.h"
#include "TamLib/ModelFormat.h"

#include <filesystem>
#include <fstream>
#include <system_error>

namespace KyrFile {

namespace Tam = Tamv6m2p4i30t0;

namespace {
constexpr const char* kMagic = "KyrFile";

int failWith(std::string* message, int code, const std::string& text)
{
    if (message) *message = text;
    return code;
}
} // namespace

int read(Tam::AttrContainer& container, const Vek_1_1::String& path, std::string* message)
{
    const std::string file = path.stringAnsi();
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) {
        return failWith(message, Tam::IOMessages::CannotOpenRead, file + ": a folder, not a file");
    }
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return failWith(message, Tam::IOMessages::CannotOpenRead, file + ": cannot open the file for reading");
    }
    return read(container, in, path, message);
}

int read(Tam::AttrContainer& container, std::istream& in, const Vek_1_1::String& path, std::string* message)
{
    const std::string file = path.stringAnsi();
    std::string magic;
    int format = -1;
    if (!(in >> magic >> format) || magic != kMagic || format < 0 || format > 2) {
        return failWith(message, Tam::IOMessages::Malformed, file + ":1: not a container file (header 'KyrFile N' expected)");
    }
    Tam::ReadContext context(in, static_cast<Tam::ModelFormat::Format>(format), path);
    context.setWholeInput(true);
    const int result = container.readFrom(context);
    if (result != Tam::IOMessages::Ok && message) {
        *message = context.errorMessage();
        if (message->empty())
            *message = file + ":" + std::to_string(context.line()) + ": reading failed with code " + std::to_string(result);
    }
    return result;
}

int write(const Tam::AttrContainer& container, const Vek_1_1::String& path, int format, bool writeDefaults,
          std::string* message)
{
    const std::filesystem::path target(path.stringAnsi());
    if (format < 0 || format > 2) {
        return failWith(message, Tam::IOMessages::NoContext, target.string() + ": unknown model format " + std::to_string(format));
    }
    int result = Tam::IOMessages::Ok;
    std::string error;
    const bool written = durable::writeFile(
        target,
        [&](std::ostream& out) {
            out << kMagic << ' ' << format << ' ';
            Tam::WriteContext context(out, static_cast<Tam::ModelFormat::Format>(format), writeDefaults);
            result = container.writeTo(context);
            out << '\n';
            return result == Tam::IOMessages::Ok;
        },
        &error);
    if (written) return Tam::IOMessages::Ok;
    if (result != Tam::IOMessages::Ok) return failWith(message, result, target.string() + ": writing failed");
    return failWith(message, Tam::IOMessages::CannotOpenWrite, error);
}

} // namespace KyrFile
