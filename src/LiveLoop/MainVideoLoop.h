// The live recording loop. Only its idle state is built: no sequence, no
// device, device type -1; a recording or replay run is not available yet.
#pragma once

#include "TamLib/Object.h"

class MainVideoLoop : public Tamv6m2p4i30t0::Object {
public:
    static Vek_1_1::TamClass* Class();
    const Vek_1_1::TamClass* getClassType() const override;

    MainVideoLoop() = default;

    int deviceType() const { return m_deviceType; }
    // Ends a run: removes every dispatcher handler registered with the loop as context.
    void finish();

private:
    int m_deviceType = -1;
};
