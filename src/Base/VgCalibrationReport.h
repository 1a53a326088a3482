// The process-wide calibration report: calibration steps write named values
// into the running report, which later becomes the report file.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <variant>

#include "VekBase/String.h"

// Named values of one report. Writes and reads are serialised, since
// calibration loops may write from their own threads.
class VgReportValues {
public:
    using Value = std::variant<double, std::uint64_t>;

    // Stores value under key when the key is missing or holds a value of the
    // same type; returns the previous value (empty when there was none). A key
    // holding another type keeps its value and nothing is stored.
    template <typename T>
    std::optional<T> set(const Vek_1_1::String& key, T value);

    template <typename T>
    std::optional<T> get(const Vek_1_1::String& key) const;

    std::size_t size() const;

private:
    mutable std::mutex m_lock;
    std::map<Vek_1_1::String, Value> m_values;
};

// The running report service. Constructing one makes it the running service
// (getService returns it) until it is destroyed; one runs at a time.
class VgCalibrationReport {
public:
    VgCalibrationReport();
    ~VgCalibrationReport();
    VgCalibrationReport(const VgCalibrationReport&) = delete;
    VgCalibrationReport& operator=(const VgCalibrationReport&) = delete;

    // The running service, null when none runs.
    static VgCalibrationReport* getService();

    VgReportValues& values() { return m_values; }
    const VgReportValues& values() const { return m_values; }

    // Stores value under key in the container; see VgReportValues::set. The
    // result is the previous value, or a default T when there was none.
    template <typename T>
    static T setValue(VgReportValues& values, const Vek_1_1::String& key, T value)
    {
        return values.set<T>(key, value).value_or(T{});
    }

    // Writes into the running report; does nothing when none runs.
    template <typename T>
    static void setRunningValue(const Vek_1_1::String& key, T value)
    {
        if (VgCalibrationReport* service = getService())
            setValue<T>(service->values(), key, value);
    }

private:
    VgReportValues m_values;
    VgCalibrationReport* m_previous = nullptr;
};
