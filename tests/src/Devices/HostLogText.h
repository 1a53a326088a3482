// The host log's lines as one text, for tests that look for a log line.
#pragma once

#include "TamLib/Models.h"

#include <string>

inline std::string hostLogText()
{
    std::string text;
    for (const Tamv6m2p4i30t0::LogLine& line : Tamv6m2p4i30t0::Models::logLines())
        text += "[" + std::to_string(line.level) + "] " + line.text.stringAnsi() + "\n";
    return text;
}
