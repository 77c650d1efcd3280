// The host's one conversion of a double to an integer: defined for every input (NaN gives 0, values past
// the 64-bit range saturate), truncating toward zero. Doubles from clips and clocks go through it.
#ifndef HYHOST_NUMBERS_H
#define HYHOST_NUMBERS_H

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace hyhost {

inline int64_t SafeToInt64(double v) {
    if (!(v == v)) return 0;
    if (v >= 9223372036854775807.0) return INT64_MAX;
    if (v <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// Nearest whole number, halves away from zero, by the same rules.
inline int64_t SafeRound(double v) { return SafeToInt64(v < 0 ? v - 0.5 : v + 0.5); }

// An enum field that FFmpeg filled from a file (a colour description) may hold any number, outside the
// enum's range, and loading it as the enum is undefined: its bytes are read as the integer they are, and
// a value outside 0 .. count - 1 becomes unknown.
template <typename E>
inline E KnownOr(const E &field, int count, E unknown) {
    static_assert(std::is_enum<E>::value && sizeof(E) == sizeof(int), "an int-sized enum");
    int v = 0;
    std::memcpy(&v, &field, sizeof v);
    return v >= 0 && v < count ? static_cast<E>(v) : unknown;
}

}  // namespace hyhost

#endif
