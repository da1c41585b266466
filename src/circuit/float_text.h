// Decimal text of a double as the invalid-type messages show it: the
// shortest digits that read back as the same number, never an exponent.
#pragma once

#include <string>

namespace kiosk {

// 1.5 → "1.5", 2.0 → "2", 1e300 → "1" and 300 zeros, 1e-7 → "0.0000001",
// -0.0 → "-0"; infinities are "inf" and "-inf", not-a-number is "NaN".
std::string float_text(double value);

}  // namespace kiosk
