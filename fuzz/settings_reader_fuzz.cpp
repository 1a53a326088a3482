// Feeds arbitrary bytes to the settings file reader of the options. A
// failed read must change no option; after any read every option must still
// hold a value of its range.
#include "src/Base/OptionRange.h"
#include "src/Base/Options.h"

#include "KyrFile/KyrFile.h"
#include "TamLib/IOMessages.h"
#include "TamLib/Models.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

// Every option as "name=value" lines.
std::string optionTexts(const Options& options)
{
    std::string text;
    options.attributeVisitor([&](Tam::Attribute& a) {
        text += a.name().stringAnsi() + "=" + a.getValueAsString().stringAnsi() + "\n";
        return true;
    });
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Tam::Models::setLogCapacity(64);  // refusals are logged; keep the log small
    SmartPtr<Options> options(new Options);
    options->init();
    const std::string before = optionTexts(*options);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const int result = KyrFile::read(*options, in, String(L"settings.tcf"));
    if (result != 0 && optionTexts(*options) != before) std::abort();  // a failed read changed options
    options->attributeVisitor([](Tam::Attribute& a) {
        if (!OptionRange::refusal(a.name(), a).empty()) std::abort();  // a value out of its range was taken
        return true;
    });
    return 0;
}
