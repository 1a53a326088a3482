/*
 * Stores string pairs in insertion order and finds them by linear search; adding a known key
 * replaces its value in place.
 */
#include "VekBase/InfoStringMap.h"

namespace Vek_1_1 {

void InfoStringMap::addInfo(const String& key, const String& value)
{
    for (auto& [k, v] : m_entries)
        if (k == key) {
            v = value;
            return;
        }
    m_entries.emplace_back(key, value);
}

String InfoStringMap::getInfoByKey(const String& key) const
{
    for (const auto& [k, v] : m_entries)
        if (k == key) return v;
    // A default String marks a missing key; hasKey settles doubtful cases.
    return String();
}

bool InfoStringMap::hasKey(const String& key) const
{
    for (const auto& entry : m_entries)
        if (entry.first == key) return true;
    return false;
}

} // namespace Vek_1_1
