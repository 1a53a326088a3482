// The one reading of an option value typed as text (a start argument, the
// options page): a value is read whole or not at all, so "7x", "2.5mm" or
// "12ab" never pass for a number.
#pragma once

#include "VekBase/String.h"

#include <optional>
#include <variant>

namespace OptionText {

// Blanks removed at both ends.
Vek_1_1::String trimmed(const Vek_1_1::String& text);

// "true", "on", "yes" or "false", "off", "no" in any case; with `withDigits`
// also "1" and "0". Blanks around are allowed.
[[nodiscard]] std::optional<bool> boolean(const Vek_1_1::String& text, bool withDigits);

// A whole decimal integer with an optional sign (blanks around allowed);
// nothing when it does not fit 64 bits.
[[nodiscard]] std::optional<long long> integer(const Vek_1_1::String& text);

// A whole finite number in any decimal form ("0.5", "5e-1", "1e5").
[[nodiscard]] std::optional<double> number(const Vek_1_1::String& text);

// The value a text suggests for an option that has no type yet: a bool word,
// an int (a whole number without '.' that an int holds, "1e5" included), a
// double (any other number, "inf", "nan" and overflows included, for the
// option's range check to refuse), else the text itself.
using Suggested = std::variant<bool, int, double, Vek_1_1::String>;
[[nodiscard]] Suggested suggested(const Vek_1_1::String& text);

} // namespace OptionText
