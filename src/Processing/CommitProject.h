// The project commit that ends a processing run.
//
// commitProjectRevision records a revision of the current model context's
// scan repository. After a stopped or failed run (shared progress status
// non-zero) nothing is committed: every sequence that did not finish (no
// tracking result with a key frame, and not the whole recording) is touched
// instead (attribute action key 0), and the commit reports Skipped.
// CommitProject moves itself to the user-interface thread and commits there.
#pragma once

#include "TamLib/GenericFunctor.h"
#include "VekBase/String.h"

namespace Tamv6m2p4i30t0 {

enum class CommitResult {
    Committed,  // a revision (and, when asked, a base revision) was recorded
    Skipped,    // the run was stopped: no revision
    Failed,     // no open, writable, versioned repository, or it refused the revision
};

// Call on the user-interface thread.
CommitResult commitProjectRevision(const Vek_1_1::String& message, bool createBaseRevision);

class CommitProject : public GenericFunctor {
public:
    CommitProject(Vek_1_1::String message, bool createBaseRevision)
        : m_message(std::move(message)), m_createBaseRevision(createBaseRevision)
    {
    }
    // On the user-interface thread (and the model not busy) commits; on any
    // other thread queues a copy for the user-interface thread (nothing
    // without the host's queue).
    void call() override;

    const Vek_1_1::String& message() const { return m_message; }
    bool createsBaseRevision() const { return m_createBaseRevision; }

private:
    Vek_1_1::String m_message;
    bool m_createBaseRevision;
};

} // namespace Tamv6m2p4i30t0
