#include "src/Base/VgCalibrationReport.h"

#include <atomic>

namespace {
std::atomic<VgCalibrationReport*> g_running{nullptr};
}

template <typename T>
std::optional<T> VgReportValues::set(const Vek_1_1::String& key, T value)
{
    const std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_values.find(key);
    if (it == m_values.end()) {
        m_values.emplace(key, Value(value));
        return std::nullopt;
    }
    T* stored = std::get_if<T>(&it->second);
    if (!stored)
        return std::nullopt;
    const T previous = *stored;
    *stored = value;
    return previous;
}

template <typename T>
std::optional<T> VgReportValues::get(const Vek_1_1::String& key) const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_values.find(key);
    if (it == m_values.end())
        return std::nullopt;
    if (const T* stored = std::get_if<T>(&it->second))
        return *stored;
    return std::nullopt;
}

std::size_t VgReportValues::size() const
{
    const std::lock_guard<std::mutex> guard(m_lock);
    return m_values.size();
}

template std::optional<double> VgReportValues::set<double>(const Vek_1_1::String&, double);
template std::optional<std::uint64_t> VgReportValues::set<std::uint64_t>(const Vek_1_1::String&, std::uint64_t);
template std::optional<double> VgReportValues::get<double>(const Vek_1_1::String&) const;
template std::optional<std::uint64_t> VgReportValues::get<std::uint64_t>(const Vek_1_1::String&) const;

VgCalibrationReport::VgCalibrationReport() : m_previous(g_running.exchange(this)) {}

VgCalibrationReport::~VgCalibrationReport()
{
    VgCalibrationReport* self = this;
    g_running.compare_exchange_strong(self, m_previous);
}

VgCalibrationReport* VgCalibrationReport::getService()
{
    return g_running.load();
}
