// Option values of the line and tracking code that the frame images use.
#pragma once

#include <functional>
#include <memory>

namespace Kyr::Edges {

class EdgeOptions {
public:
    // Reads a named option with its default. The plug-in installs the reader
    // of its options object at start-up; until then (and in tools without a
    // plug-in) every read answers the default.
    using Reader = std::function<double(const wchar_t* key, double defaultValue)>;
    static void setReader(Reader reader);
    static double read(const wchar_t* key, double defaultValue);

    static int kltMaxPyramidLevel() { return 3; }
    // "edgesKLTWinsize", 21.
    static int kltWinSide();
    // "edgesDoGWeight", 0.0.
    static double dogWeight();
};

} // namespace Kyr::Edges
