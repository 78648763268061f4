// The key generator's two pieces of arithmetic, kept apart from its entry
// point so that they can be tested on their own: the accepted key sizes and
// the timing line.
#ifndef KOLVANE_TOOL_TOOL_H
#define KOLVANE_TOOL_TOOL_H

#include <cstdint>

#include "kolvane/classgroup.h"

namespace kolvane::tool {

// The library's sizes: at the upper limit, 16384 bits (|D| of 16387 or
// 16388 bits), a key takes from a quarter of a minute to little over a
// minute of processor time on an ordinary machine (40 s on average), most
// of it in the search for the two primes.
constexpr int32_t min_bit_size = KOLVANE_MIN_KEY_BITS;
constexpr int32_t max_bit_size = KOLVANE_MAX_KEY_BITS;

constexpr bool bit_size_accepted(int32_t bit_size) {
    return bit_size >= min_bit_size && bit_size <= max_bit_size;
}

// Processor time in whole seconds and hundredths.
struct elapsed_time {
    long seconds;
    long hundredths;
};

// clock() counts microseconds (CLOCKS_PER_SEC is 1000000); every division
// truncates, so the time is cut to hundredths, never rounded.
constexpr elapsed_time split_elapsed(long microseconds) {
    const long milliseconds = microseconds / 1000;
    return {milliseconds / 1000, (milliseconds / 10) % 100};
}

inline constexpr char timing_format[] = "The key-generation took: %ld.%02ld\n";

}  // namespace kolvane::tool

#endif
