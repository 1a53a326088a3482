// Feeds arbitrary bytes to the readers of the ".feas"/".trgs" files and of
// the four record stream elements. The first byte picks the reader.
#include "src/DataStructures/Features.h"
#include "src/DataStructures/FieldFactory.h"
#include "src/DataStructures/LineFeatures.h"
#include "src/DataStructures/LineTargets.h"
#include "src/DataStructures/Targets.h"

#include "TamLib/ModelFormat.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

using namespace Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {


// The input as a file that lives in memory only: nothing is left behind.
std::string memoryFile(const std::uint8_t* data, std::size_t size)
{
    // One descriptor serves every run, so the file is cut to zero first; otherwise a shorter input
    // would keep the tail of a longer earlier one. The path returned names the same file each time
    // and holds only the latest input.
    static const int fd = ::memfd_create("kyr_fuzz_records", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
}

template <class C>
void loadFile(const std::uint8_t* data, std::size_t size)
{
    const std::string path = memoryFile(data, size);
    auto c = createInitialised<C>();
    const FileDataObject::FileInfo info{String(std::wstring(path.begin(), path.end())), String(L"")};
    // Success is 1 here, whereas readFrom in readStream reports it with 0.
    const int result = c->load(&info);
    if (result != 1 && c->size() != 0) std::abort();                             // a failed load keeps nothing
    // The bound takes 8 bytes off the file and 80 for each record: 168 bytes allow two records,
    // 167 only one. The test for size < 8 must come first, as the unsigned subtraction would wrap
    // to a huge bound.
    if (result == 1 && (size < 8 || c->size() > (size - 8) / 80)) std::abort();  // more records than bytes
}

template <class C>
void readStream(const char* cls, const char* keyword, ModelFormat::Format format, const std::uint8_t* data,
                std::size_t size)
{
    // The input follows the keyword with no separator, so its first bytes decide how the keyword,
    // or in tagged form the still open tag, ends.
    std::string text = format == ModelFormat::Tagged ? std::string("\n<O ") + cls + ">\n<" + keyword
                                                    : std::string("\nO ") + cls + "\n" + keyword;
    text.append(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    ReadContext context(in, format);
    auto c = createInitialised<C>();
    if (c->readFrom(context) != 0 && c->size() != 0) std::abort();  // a failed read changes nothing
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t pick = data[0] % 10;
    ++data;
    --size;
    // Odd picks read tagged text, even ones plain: a first byte of 27 gives pick 7, LineFeatures
    // tagged. Picks 0 and 1 load files and ignore the format.
    const ModelFormat::Format format = pick % 2 ? ModelFormat::Tagged : ModelFormat::Plain;
    switch (pick) {
    case 0: loadFile<Features>(data, size); break;
    case 1: loadFile<Targets>(data, size); break;
    case 2: case 3: readStream<Features>("Features", "FeaturesData", format, data, size); break;
    case 4: case 5: readStream<Targets>("Targets", "TargetsData", format, data, size); break;
    case 6: case 7: readStream<LineFeatures>("LineFeatures", "LineFeaturesData", format, data, size); break;
    // Picks 8 and 9 end here.
    default: readStream<LineTargets>("LineTargets", "LineTargetsData", format, data, size); break;
    }
    return 0;
}
