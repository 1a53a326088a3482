// The final quality check of a scanner: a test sequence recorded in the
// calibration room (ring markers with known pairwise distances, flat walls)
// is measured against the tolerances of the check's ".tol" file; the values
// go into the quality-check report ("FQCReport.xml" with its ".attr" copy,
// the process-wide calibration report service), the certificate documents
// are made from it, a copy of the recording goes beside them, and finish
// writes the check's log and offers the move of the results to the network
// storage.
//
// One object per check: construct, run once, finish, destroy. run() expects the
// sequence processed (its markers container and point cloud in the project
// tree below its sequence scan). Units: metres in the model and in keys
// ending "-m", millimetres in keys ending "-mm".
//
// The overall verdict `passed` starts true and only a failed test clears it.
// A certificate is made only when every check ran (configuration, markers,
// every plane of the plane file, frame count) and passed; the X certificate
// besides needs every marker pair within the X tolerance.
//
// Files read: the tolerance, marker-distance (".mdf") and plane (".fqc")
// files that VgCalibrationFileBase finds for the recording. Files written in
// the check's run folder: the report and its documents, a copy of the marker
// file, the measured distances (".csv"), "FQCLog.log" (the host log lines of
// the check), copies of the recording and its calibration file.
//
// Threads: runs on the thread of its functor (worker thread 4); message
// boxes block that thread until answered. Not thread-safe itself.
#pragma once

#include "src/Base/VgCalibrationFileBase.h"
#include "src/DataStructures/Marker.h"
#include "src/DataStructures/Sequence.h"
#include "src/DataStructures/SequenceScan.h"
#include "src/Production/QualityCheckResult.h"
#include "src/Production/QualityStepResult.h"
#include "src/Production/QualityTolerances.h"
#include "src/Views/CalibrationDialogs.h"
#include "src/Views/MarkerDistance.h"

#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

#include <cstddef>
#include <vector>

namespace Production {

// The report's "Error" when a measurement left its tolerance.
inline constexpr const wchar_t* kMeasurementErrorText = L"At least on measurement error too high!";

// The serial-prefix question: valid exactly for two characters.
class DlgQuerySerialPrefix : public DlgProductionSettings {
public:
    DlgQuerySerialPrefix();
    bool isValid(const Vek_1_1::String& text) const override;
};

// "%sOV%s%s" of the sensor name's first 10 characters, the prefix and the
// sensor name from index 12 on. Empty (refused) for a sensor name shorter
// than 12 characters.
Vek_1_1::String serialNumber(const Vek_1_1::String& sensorName, const Vek_1_1::String& prefix);

// The display name of the user running the process (the account's full name,
// else its login name); empty when neither can be read.
Vek_1_1::String userDisplayName();

class FinalQualityCheck {
public:
    using SequencePtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Sequence>;
    using MarkersPtr = Vek_1_1::SmartPtr<Tamv6m2p4i30t0::Markers>;
    using Pairs = std::vector<Tamv6m2p4i30t0::MarkerDistance>;

    FinalQualityCheck();
    // Ends a report service the check left running and restores the host log.
    ~FinalQualityCheck();
    FinalQualityCheck(const FinalQualityCheck&) = delete;
    FinalQualityCheck& operator=(const FinalQualityCheck&) = delete;

    // Stopped when the check stopped early (no report file is written then,
    // and the check has not passed).
    QualityCheckResult run(SequencePtr sequence);
    // After run: appends the host log lines of the check to "FQCLog.log"
    // (when the configuration step opened it), then offers the network copy
    // (when the configuration step made the calibration folders). False when
    // the check's log could not be written (logged); the copy is offered all
    // the same.
    [[nodiscard]] bool finish();

    // Refused without sequence or camera or a valid tolerance file (a file
    // the reader refuses, or values not finite or out of range: the message
    // names the file, line and key); Cancelled when the user cancelled at the
    // report-tool question; else the code of VgCalibrationFileBase::init (45
    // for a sensor name that is no usable ident).
    QualityStepResult readConfiguration(SequencePtr sequence);
    // Refused without frames, without the sequence scan in the project tree,
    // or for a sensor name shorter than 12 characters.
    QualityStepResult writeReportHeader(SequencePtr sequence);
    void checkFrameCount(SequencePtr sequence);
    void copyVideo(SequencePtr sequence);
    void copyToNetwork();

    // Marker checks. readMarkers: Refused without a markers container or a
    // usable report name; NoMarkerFile when the marker file is missing,
    // unreadable or refused by its row check (QualityCheckFiles.h; the
    // message names the file, line and cause). checkMarkerDistances fails the
    // check, naming them, when pairs of the file were not measured.
    QualityStepResult readMarkers(SequencePtr sequence, MarkersPtr& markers, Pairs& pairs);
    void checkMarkerDistances(const Pairs& pairs);
    void checkMarkerDistancesFrameWise(SequencePtr sequence, const Pairs& pairs);
    void checkMarkerAccuracy(SequencePtr sequence, MarkersPtr markers, const Pairs& pairs);

    // Plane analysis over the planes of the ".fqc" file; a plane that cannot
    // be analysed (no polygon of 3 markers, a brush or border out of range, a
    // marker not measured) fails the check, and the report names them.
    void planeAnalysis(SequencePtr sequence, MarkersPtr markers);
    // One plane: Done, analysed and reported; Refused, not analysed (no
    // sequence or markers, fewer than 3 names, a named marker missing, no job
    // manager).
    QualityStepResult planeAnalysis(SequencePtr sequence, MarkersPtr markers,
                                    const std::vector<Vek_1_1::String>& polygon, const Vek_1_1::String& planeName,
                                    float brush, double border);

    // The certificates (when earned) and the quality-check report documents;
    // ends the report service.
    void createCertificate();

    bool passed() const { return m_passed; }
    const QualityTolerances& tolerances() const { return m_tolerances; }
    const Vek_1_1::String& sensorId() const { return m_sensorId; }

private:
    // The steps of run.
    QualityCheckResult measure(SequencePtr sequence);
    // A step that did not run, or ran only in part: no certificate then.
    void markIncomplete(const Vek_1_1::String& why);
    // An input file that cannot be used: the report's "Error" (`error`, or
    // `message` when empty), a log line and the user's message.
    void refuseInput(const Vek_1_1::String& error, const Vek_1_1::String& message);
    Vek_1_1::String reportFile() const;
    [[nodiscard]] bool writeCheckLog() const;

    Vek_1_1::SmartPtr<Tamv6m2p4i30t0::SequenceScan> m_scan;
    Vek_1_1::SmartPtr<VgCalibrationFileBase> m_calibrationFiles;
    // The host log state before the check; the defaults stand when the check
    // stopped before saving it.
    bool m_savedLogOn = true;
    std::size_t m_logStart = 0;  // host log lines before the check
    bool m_logSwitched = false;
    Vek_1_1::String m_logFile;
    bool m_passed = true;
    bool m_complete = false;  // every check ran to its end
    Vek_1_1::String m_incomplete;
    Vek_1_1::String m_markerFile;  // the marker-distance file the check read
    bool m_serviceStarted = false;
    QualityTolerances m_tolerances;
    Vek_1_1::String m_sensorId = Vek_1_1::String(L"unknown");
};

} // namespace Production
