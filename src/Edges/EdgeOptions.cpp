#include "src/Edges/EdgeOptions.h"

#include "src/Base/AttrAccess.h"
#include "src/Base/Options.h"
#include "src/Base/PluginServices.h"
#include "src/Base/VgLogging.h"

namespace Kyr::Edges {

namespace {

template <class T>
T readOption(const wchar_t* key, const T& defaultValue)
{
    const Vek_1_1::SmartPtr<Options> options = PluginServices::opts();
    return options ? getOptionValue<T>(*options, Vek_1_1::String(key), defaultValue) : defaultValue;
}

} // namespace

bool EdgeOptions::readBool(const wchar_t* key, bool defaultValue) { return readOption(key, defaultValue); }
int EdgeOptions::readInt(const wchar_t* key, int defaultValue) { return readOption(key, defaultValue); }
double EdgeOptions::readDouble(const wchar_t* key, double defaultValue) { return readOption(key, defaultValue); }

int EdgeOptions::kltWinSide()
{
    constexpr int kDefault = 21;
    const int side = readInt(L"edgesKLTWinsize", kDefault);
    if (side >= kMinKltWinSide) return side;
    KYR_LOG(3, "edgesKLTWinsize %d is below %d pixels and is not used; the window is %d", side, kMinKltWinSide,
            kDefault);
    return kDefault;
}

double EdgeOptions::verifMinMagnitudeSobel() { return readDouble(L"edgesVerifMagn", 50.0); }
double EdgeOptions::verifMaxAngleDevDeg() { return readDouble(L"edgesVerifAngle", 10.0); }
bool EdgeOptions::parallelization() { return readBool(L"edgesParallelization", true); }
int EdgeOptions::lineWidthCV() { return readInt(L"edgesLineWidthCV", 1); }
bool EdgeOptions::showTargetNumbers() { return readBool(L"edgesShowTargetNumbers", false); }
double EdgeOptions::dogWeight() { return readDouble(L"edgesDoGWeight", 0.0); }

} // namespace Kyr::Edges
