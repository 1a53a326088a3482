// A directory that exists for the life of the object: made with a new name
// below a parent directory (the system's temporary directory when none is
// given) and removed with all it holds when the object goes.
#pragma once

#include "VekBase/File.h"
#include "VekBase/SmartPtr.h"

namespace Tamv6m2p4i30t0 {

class TempDirectory : public Vek_1_1::RefCounted {
public:
    explicit TempDirectory(const Vek_1_1::Directory* parent = nullptr);
    ~TempDirectory() override;
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;

    // The directory; empty when it could not be made.
    const Vek_1_1::Directory& getDirectory() const { return m_directory; }

private:
    Vek_1_1::Directory m_directory;
};

} // namespace Tamv6m2p4i30t0
