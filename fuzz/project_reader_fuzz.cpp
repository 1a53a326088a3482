// Feeds arbitrary bytes to the project file reader (a container file read
// into a project root, with every class of the plug-in known). A failed read
// must leave the root as it was; a tree that was read must write out to text
// that reads back to the same tree.
#include "KyrFile/KyrFile.h"
#include "TamLib/IOMessages.h"
#include "TamLib/ModelFormat.h"
#include "TamLib/TreeObjects.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace Tam = Tamv6m2p4i30t0;
using Vek_1_1::SmartPtr;
using Vek_1_1::String;

namespace {

SmartPtr<Tam::RootObject> freshRoot()
{
    SmartPtr<Tam::RootObject> root(new Tam::RootObject());
    root->init();
    return root;
}

std::string treeText(const Tam::Object& root)
{
    std::ostringstream text;
    Tam::WriteContext context(text, Tam::ModelFormat::Tagged, true);
    root.writeTo(context);
    return text.str();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const SmartPtr<Tam::RootObject> root = freshRoot();
    const std::string untouched = treeText(*root);
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    const int result = KyrFile::read(*root, in, String(L"fuzz.kyrp"));
    if (result != 0 && !Tam::IOMessages::isWarning(result)) {
        if (treeText(*root) != untouched) std::abort();  // a failed read changed the root
        return 0;
    }
    const std::string written = treeText(*root);
    const SmartPtr<Tam::RootObject> again = freshRoot();
    std::istringstream back("KyrFile 2 " + written);
    const int reread = KyrFile::read(*again, back, String(L"fuzz-again.kyrp"));
    if (reread != 0 && !Tam::IOMessages::isWarning(reread)) std::abort();  // what was read did not read back
    if (treeText(*again) != written) std::abort();                       // ... or read back as another tree
    return 0;
}
