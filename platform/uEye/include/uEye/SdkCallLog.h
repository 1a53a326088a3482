// A record of the SDK calls this process made, for tests and diagnostics.
#pragma once

#include "uEye/UeyeSdk.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace uEye {

struct SdkCall {
    std::string operation; // "writeI2C", "io", "exposure", ...
    Handle handle = 0;
    std::vector<std::int64_t> args; // the scalar arguments and values passed, in order
    int result = 0;
};

class SdkCallLog {
public:
    void record(SdkCall call);
    void clear();
    std::vector<SdkCall> calls() const;
    // The calls of one operation (all handles when handle is 0).
    std::vector<SdkCall> calls(const std::string& operation, Handle handle = 0) const;

private:
    mutable std::mutex m_mutex;
    std::vector<SdkCall> m_calls;
};

// The log of this process's SDK.
SdkCallLog& sdkCallLog();

} // namespace uEye
