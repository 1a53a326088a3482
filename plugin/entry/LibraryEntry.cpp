// The plug-in library's entry: the functions the host calls when it loads,
// starts and unloads the library. The plug-in object that owns options,
// dispatcher and workers is not built yet; the entry records each call in the
// host log and hands the host a sink that hears the exit notification.
#include "TamBase/PluginSink.h"
#include "TamLib/Models.h"
#include "TamLib/PluginEntry.h"
#include "VekBase/TamClass.h"

namespace {

namespace Tam = Tamv6m2p4i30t0;

void entryLog(int level, const Vek_1_1::String& text, const char* function)
{
    Tam::Models::appendLogMsgExt(text, level, __FILE__, __LINE__, function);
}

Vek_1_1::Module& pluginModule()
{
    static Vek_1_1::Module module(L"KyrPlugin");
    return module;
}

class EntrySink : public Tam::PluginSink {
public:
    void informPreExit() override { entryLog(5, L"KyrPlugin: the host prepares to exit", "informPreExit"); }
    void informExit() override { entryLog(5, L"KyrPlugin: exit notification received", "informExit"); }
};

// TamInit and TarqPostInit: the record gets the sink and the plug-in's name.
bool takeRecord(Tam::PluginInitRecord* record)
{
    if (!record) {
        return false;
    }
    if (!record->sink()) {
        record->registerSink(Vek_1_1::SmartPtr<Tam::PluginSink>(new EntrySink));
    }
    record->setName(L"KyrPlugin");
    return true;
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) int TamLibraryAttach(void* instance)
{
    pluginModule().internalInit(instance);
    entryLog(5, L"KyrPlugin: library attached", "TamLibraryAttach");
    return 1;
}

__attribute__((visibility("default"))) int TamLibraryDetach()
{
    entryLog(5, L"KyrPlugin: library detached", "TamLibraryDetach");
    pluginModule().internalTerm();
    return 1;
}

__attribute__((visibility("default"))) int TamInit(Tam::PluginInitRecord* record, int argc, wchar_t** argv)
{
    if (!takeRecord(record)) {
        return -1;
    }
    entryLog(5, Vek_1_1::String::format(L"KyrPlugin: TamInit with %d start arguments", argc), "TamInit");
    for (int i = 1; i < argc && argv && argv[i]; ++i) {
        entryLog(1000, Vek_1_1::String::format(L"KyrPlugin: start argument %d: %s", i, argv[i]), "TamInit");
    }
    return 1;
}

__attribute__((visibility("default"))) int TarqPostInit(Tam::PluginInitRecord* record)
{
    if (!takeRecord(record)) {
        return -1;
    }
    entryLog(5, L"KyrPlugin: TarqPostInit", "TarqPostInit");
    return 1;
}

} // extern "C"
