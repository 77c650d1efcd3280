// The host's one conversion of a double to an integer: defined for every input (NaN gives 0, values past
// the 64-bit range saturate), truncating toward zero. Doubles from clips and clocks go through it.
#ifndef HYHOST_NUMBERS_H
#define HYHOST_NUMBERS_H

#include <cstdint>

namespace hyhost {

inline int64_t SafeToInt64(double v) {
    if (!(v == v)) return 0;
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Nearest whole number, halves away from zero, by the same rules.
inline int64_t SafeRound(double v) { return SafeToInt64(v < 0 ? v - 0.5 : v + 0.5); }

}  // namespace hyhost

#endif
