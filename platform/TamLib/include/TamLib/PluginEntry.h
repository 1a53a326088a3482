// How the host starts a plug-in library: the record it hands to the
// plug-in's initialisation functions and the names of the library's exports.
//
// After loading the library the host calls, on its main thread:
//   TamLibraryAttach(module handle)  -> 1, or 0 when the library cannot start
//   TamInit(record, argc, argv)      -> 1, or -1 on failure
//   TarqPostInit(record)             -> 1, or -1 on failure
// and at exit, after the sink's informPreExit and informExit:
//   TamLibraryDetach()               -> 1
#pragma once

#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

namespace Tamv6m2p4i30t0 {

class PluginSink;

// The host's initialisation record: a name the plug-in gives it, and the
// plug-in's sink, through which the host tells the plug-in that it exits.
class PluginInitRecord : public Vek_1_1::RefCounted {
public:
    PluginInitRecord();
    ~PluginInitRecord() override;

    const Vek_1_1::String& name() const noexcept { return m_name; }
    void setName(const Vek_1_1::String& name) { m_name = name; }

    void registerSink(const Vek_1_1::SmartPtr<PluginSink>& sink);
    const Vek_1_1::SmartPtr<PluginSink>& sink() const noexcept { return m_sink; }

private:
    Vek_1_1::String m_name;
    Vek_1_1::SmartPtr<PluginSink> m_sink;
};

namespace PluginEntry {
using AttachFunction = int (*)(void* module);
using DetachFunction = int (*)();
using InitFunction = int (*)(PluginInitRecord* record, int argc, wchar_t** argv);
using PostInitFunction = int (*)(PluginInitRecord* record);

inline constexpr const char* kAttach = "TamLibraryAttach";
inline constexpr const char* kDetach = "TamLibraryDetach";
inline constexpr const char* kInit = "TamInit";
inline constexpr const char* kPostInit = "TarqPostInit";
} // namespace PluginEntry

} // namespace Tamv6m2p4i30t0
