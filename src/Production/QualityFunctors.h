// The queued tasks of the quality check, run on worker thread 4 one after
// another: the final quality check of a processed sequence, and the table
// of the quality-check reports below a folder.
#pragma once

#include "src/DataStructures/Sequence.h"

#include "TamLib/GenericFunctor.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

namespace Production {

// Runs FinalQualityCheck on the sequence while the host's autosave is
// blocked; `result()` is run's result (-1 before the call).
class RunFQCAnalysis : public Tamv6m2p4i30t0::GenericFunctor {
public:
    explicit RunFQCAnalysis(Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence> sequence) : m_sequence(std::move(sequence)) {}
    void call() override;
    int result() const { return m_result; }

private:
    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence> m_sequence;
    int m_result = -1;
};

// Writes "FQCReport.txt" of the "FQCReport.attr" files below `folder`
// under the progress text "Generate FQC Report..."; an error code goes to
// the host's exception list.
class FQCReport : public Tamv6m2p4i30t0::GenericFunctor {
public:
    explicit FQCReport(Vek_1_1::String folder) : m_folder(std::move(folder)) {}
    void call() override;
    int result() const { return m_result; }

private:
    Vek_1_1::String m_folder;
    int m_result = -1;
};

// Converts the recording at `path` with the projector calibration, measuring
// every tenth frame (ProjectorConversion.h), under the progress text
// "Preprocess <file name>"; `result()` is the conversion's result.
class ConvertWithProjectorCalibration : public Tamv6m2p4i30t0::GenericFunctor {
public:
    static constexpr unsigned kStride = 10;
    explicit ConvertWithProjectorCalibration(Vek_1_1::String path) : m_path(std::move(path)) {}
    void call() override;
    int result() const { return m_result; }

private:
    Vek_1_1::String m_path;
    int m_result = -1;
};

} // namespace Production
