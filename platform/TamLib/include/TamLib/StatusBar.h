// The host main window's status bar, headless: the text shown now and every
// text shown since the last clear, in order.
// Threads: any.
#pragma once

#include "VekBase/String.h"

#include <vector>

namespace Tamv6m2p4i30t0 {

class StatusBar {
public:
    static void setText(const Vek_1_1::String& text);
    static Vek_1_1::String text();
    static std::vector<Vek_1_1::String> shownTexts();
    static void clear();
};

} // namespace Tamv6m2p4i30t0
