// Feeds arbitrary bytes to the final quality check's input files: the first
// byte picks the marker-distance file (".mdf": the row check, then the
// reader) or the tolerance file (".tol": the container reader, then the
// value check). A marker file the check accepts must read whole, every row
// with a finite nominal distance above 0; tolerances it accepts must all be
// finite and in range.
#include "src/Production/QualityCheckFiles.h"
#include "src/Production/QualityTolerances.h"
#include "src/Views/MarkerDistance.h"

#include "fuzz/FuzzScratchFile.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/Models.h"

#include <cmath>
#include <cstdlib>
#include <vector>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::String;

namespace {

void checkMarkerFile(const std::filesystem::path& file)
{
    std::size_t rows = 0;
    if (!Production::markerFileRefusal(file, rows).isEmpty()) return;
    std::vector<Tam::MarkerDistance> pairs;
    if (Tam::MarkerDistance::read(String(file.wstring()), pairs) != 0 || pairs.size() != rows || rows == 0)
        std::abort();  // an accepted file lost rows
    for (const Tam::MarkerDistance& pair : pairs)
        if (!std::isfinite(pair.nominal) || !(pair.nominal > 0.0) || pair.name1().isEmpty() || pair.name2().isEmpty())
            std::abort();  // an accepted row the check cannot measure against
}

void checkToleranceFile(const std::filesystem::path& file)
{
    Vek_1_1::SmartPtr<Tam::AttrContainer> container(new Tam::AttrContainer());
    container->init(Tam::CreateType::Default, nullptr);
    if (KyrFile::read(*container, String(file.wstring())) != 0) return;
    const Production::QualityTolerances t = Production::QualityTolerances::fromContainer(*container);
    if (!Production::toleranceRefusal(t, *container, file).isEmpty()) return;
    for (const double limit : {t.maxDistErrorCertificate, t.maxDistErrorOVXCertificate, t.maxDistError,
                               t.markerMaxAccuracy, t.maxRMSPlane})
        if (!(limit > 0.0 && limit <= Production::kMaxTolerance)) std::abort();
    if (!std::isfinite(t.maxDistErrorOVX) || t.minFrames < 0 || t.maxFrames < t.minFrames || t.pointsCountMin < 0)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    Tam::Models::setLogCapacity(64);  // refusals are logged; keep the log small
    const bool markers = data[0] % 2 == 0;
    const std::filesystem::path file =
        fuzz_support::scratchFile(markers ? "FQC markers.mdf" : "ORVANDINE_0.tol", data + 1, size - 1);
    if (markers)
        checkMarkerFile(file);
    else
        checkToleranceFile(file);
    return 0;
}
