// The quality check's queued tasks, which the quality-check commands queue on
// worker thread 4: the production subsystem implements them and the plug-in
// installs them (ServiceSlot<QualityCheckRuns>); without them the commands
// report that the check is not available.
#pragma once

#include "src/DataStructures/Sequence.h"

#include "TamLib/GenericFunctor.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

class QualityCheckRuns {
public:
    // The final quality check of a processed sequence.
    virtual Vek_1_1::SmartPtr<Tamv6m2p4i30t0::GenericFunctor> check(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence> sequence) const = 0;
    // The table of the quality-check reports below `folder`.
    virtual Vek_1_1::SmartPtr<Tamv6m2p4i30t0::GenericFunctor> reportTable(const Vek_1_1::String& folder) const = 0;
    // The conversion of a test recording with the projector calibration.
    virtual Vek_1_1::SmartPtr<Tamv6m2p4i30t0::GenericFunctor> conversion(const Vek_1_1::String& recording) const = 0;
    // The folder the report table starts from: the calibration data root.
    virtual Vek_1_1::String reportFolder() const = 0;

protected:
    ~QualityCheckRuns() = default;
};
