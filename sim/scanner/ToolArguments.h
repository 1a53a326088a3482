// Argument parsing shared by the simulator's command-line tools.
#pragma once

#include <charconv>
#include <stdexcept>
#include <string>

namespace KyrSim {

// A command line that cannot be obeyed: the tools print it with their usage
// and exit with 2.
struct BadArgument : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

// `text` as a whole number from lo to hi; throws BadArgument naming `option` otherwise.
template <class T>
T wholeArgument(const std::string& text, const std::string& option, T lo, T hi)
{
    T value{};
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < lo || value > hi)
        throw BadArgument(option + " takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                          ", not '" + text + "'");
    return value;
}

} // namespace KyrSim
