// Key and value texts attached to a notification.
#pragma once

#include "VekBase/String.h"

#include <utility>
#include <vector>

namespace Vek_1_1 {

class InfoStringMap {
public:
    // Adds or replaces the value of `key`.
    void addInfo(const String& key, const String& value);
    // The value of `key`; null when missing.
    String getInfoByKey(const String& key) const;
    bool hasKey(const String& key) const;
    std::size_t size() const { return m_entries.size(); }

private:
    std::vector<std::pair<String, String>> m_entries;
};

} // namespace Vek_1_1
