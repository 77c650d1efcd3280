// Conversions of doubles to integers that are defined for every input. A double from outside (a stored
// region, a scaled slider, a proportion) may be NaN, infinite or far out of range; a bare cast of such a
// value is undefined behaviour.
#ifndef QUILLMARROW_SAFECONVERT_H
#define QUILLMARROW_SAFECONVERT_H

#include <Platform/MacTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

// Truncation toward zero; NaN gives 0, values beyond the 32-bit range saturate at its ends.
static inline SInt32 SafeDouble2Long(double TheValue)
{
    if (!(TheValue == TheValue))
        return 0;
    if (TheValue >= 2147483647.0)
        return 2147483647;
    if (TheValue <= -2147483648.0)
        return (-2147483647 - 1);
    return (SInt32)TheValue;  // in range: the cast truncates toward zero
}

// The low 16 bits of a 32-bit value as a signed 16-bit value, without relying on implementation-defined
// narrowing.
static inline SInt16 Low16(SInt64 TheValue)
{
    UInt16 bits = (UInt16)((UInt64)TheValue & 0xFFFFu);
    return (SInt16)(bits >= 0x8000u ? (SInt32)bits - 0x10000 : (SInt32)bits);
}

// A value clamped into the 16-bit signed range: a pixel edge that does not fit a Rect's field lies at its
// end instead of wrapping around to the other side of the frame.
static inline SInt16 Saturate16(SInt64 TheValue)
{
    if (TheValue > 32767)
        return 32767;
    if (TheValue < -32768)
        return -32768;
    return (SInt16)TheValue;
}

// SafeDouble2Long, then its low 16 bits, as a 16-bit field stores it.
static inline SInt16 SafeDouble2Short(double TheValue)
{
    return Low16(SafeDouble2Long(TheValue));
}

#ifdef __cplusplus
}
#endif

#endif
