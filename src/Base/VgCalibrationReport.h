// The process-wide calibration report: one attribute-container tree that
// exists while a calibration run or a quality check runs. Code taking part in
// the run adds named values (attributes of the service, in the order they are
// first set) and named sub-containers (fields) through the static operations,
// without being handed the report. At the end the tree is written as XML
// (ReportXml.h) to the report file and, as a second copy, as an attribute
// container file (KyrFile format 0) with the extension "attr".
//
// Life cycle: startService(file) starts it, with the values "Success" =
// "false", "Error" = "Unknown.", "QuarnVersion" (the host's release numbers,
// "Error" without a host version) and "Date" (local time "%Y-%m-%d %H:%M").
// A second startService while one runs keeps the running report (its file
// and values) and logs that the new file is not used. stopService(write)
// ends it, writing it first when asked. Holders of a getService pointer may
// still change the object after the stop; nothing writes it any more.
//
// Results of write: 0; 18 when a report path cannot be formed or writing
// failed; 170 when the report file cannot be opened (logged at level 1 as
// "Error when saving report file."); the file library's code when the
// attribute copy fails. stopService and writeXml log failures and go on.
//
// Threads: the service pointer is guarded, so any thread may reach the
// running report; values are set under the host's allocation lock. Starting
// and stopping belong to the run that owns the service.
#pragma once

#include "src/Base/AttrAccess.h"
#include "src/Base/LocalTime.h"

#include "TamLib/AttrContainer.h"
#include "VekBase/SmartPtr.h"
#include "VekBase/String.h"

#include <mutex>

class VgCalibrationReport : public Tam::AttrContainer {
public:
    using ContainerPtr = Vek_1_1::SmartPtr<Tam::AttrContainer>;

    ~VgCalibrationReport() override;

    static void startService(const Vek_1_1::String& reportFile, const KyrTime::WallClock& clock = KyrTime::systemClock());
    // The running service; empty when none runs.
    static Vek_1_1::SmartPtr<VgCalibrationReport> getService();
    static void stopService(bool write);
    // The host's release numbers as a report's "QuarnVersion"; "Error" when the host has no version object.
    static Vek_1_1::String hostVersion();
    // Writes the running report now (both files), without ending the service.
    static void writeXml();

    // The output path of the next write; always 0.
    int writeReportUponDestructionTo(const Vek_1_1::String& reportFile);
    Vek_1_1::String reportFile() const;
    // Empties the tree and sets the output path.
    void init(const Vek_1_1::String& reportFile);
    // Writes the tree to the report file and its attribute copy.
    [[nodiscard]] int write() const;

    // A new empty container named `name` added as a field (flags 16) of this
    // service or of `parent` (null when the parent is).
    ContainerPtr createAndAddSubContainer(const Vek_1_1::String& name);
    static ContainerPtr createAndAddSubContainer(const ContainerPtr& parent, const Vek_1_1::String& name);

    // Sets `key` of the running report to `value` (for bool, int, unsigned
    // int, 64-bit unsigned, double and String values), creating it when
    // missing; true. Without a running report nothing happens: false.
    template <class T>
    static bool setValue(const Vek_1_1::String& key, const T& value)
    {
        const Vek_1_1::SmartPtr<VgCalibrationReport> service = getService();
        if (!service) return false;
        setAttrValue<T>(*service, key, value);
        return true;
    }
    // The text of `key` in the running report, created with `defaultValue`
    // when missing; `defaultValue` without a running report.
    static Vek_1_1::String getValue(const Vek_1_1::String& key, const Vek_1_1::String& defaultValue);

protected:
    VgCalibrationReport();

private:
    mutable std::mutex m_fileLock;
    Vek_1_1::String m_reportFile;
};
