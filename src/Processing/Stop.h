// The last step of a chain on worker thread 4: runs the plug-in command
// "KyrCmd:<name>" (for "Main": back to the start view), waiting at most 10
// seconds for the host.
#pragma once

#include "TamLib/GenericFunctor.h"
#include "VekBase/String.h"

class Stop : public Tamv6m2p4i30t0::GenericFunctor {
public:
    explicit Stop(const Vek_1_1::String& name) : m_token(Vek_1_1::String(L"KyrCmd:") + name) {}
    void call() override;
    const Vek_1_1::String& token() const { return m_token; }

private:
    Vek_1_1::String m_token;
};
