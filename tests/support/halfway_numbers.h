// Numbers written as exactly halfway between two adjacent doubles, with and
// without a non-zero digit far beyond the first 800 digits (and beyond 4,096
// characters): a reader that keeps only the first digits of a long number
// must still tell the tie (rounded to the even double) from a value just
// above it (rounded up).  The cases of both lexers' number tests.
#pragma once
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace halfway_numbers {

struct Case {
    std::string name;
    std::string text;
    double value;
};

// The exact decimal expansion of the point halfway between d and the next
// double up (the long double holds it exactly, and the C library prints a
// binary fraction in all its digits); trailing zeros and a bare point
// dropped.
inline std::string halfway(double d)
{
    static_assert(std::numeric_limits<long double>::digits >= 64, "the halfway point needs a wider type");
    const long double h = static_cast<long double>(d) +
                          (static_cast<long double>(std::nextafter(d, HUGE_VAL)) - static_cast<long double>(d)) / 2;
    std::string s(2048, '\0');
    s.resize(static_cast<size_t>(std::snprintf(s.data(), s.size(), "%.1100Lf", h)));
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    return s;
}

inline std::vector<Case> cases()
{
    const double up = std::nextafter(1.0, 2.0);
    // 1 + 2^-53, halfway between 1 and the next double.
    const std::string one = "1.00000000000000011102230246251565404236316680908203125";
    // 2^1000 + 2^947: 302 digits before the point, halfway between 2^1000
    // and the next double.
    const double big = std::ldexp(1.0, 1000);
    const std::string big_half = halfway(big);
    // 2^-1075: 323 zeros after the point, then 752 digits, halfway between
    // 0 and the least double.
    const double least = std::numeric_limits<double>::denorm_min();
    const std::string least_half = halfway(0.0);
    // 2^53 + 1, halfway between 2^53 and 2^53 + 2.
    const double two53 = std::ldexp(1.0, 53);
    std::vector<Case> cases{
        {"the tie", one, 1.0},
        {"a digit just after the tie", one + "1", up},
        {"an integer halfway between two doubles", "9007199254740993", two53},
        {"leading zeros, a short number", std::string(5000, '0') + "5.5", 5.5},
        {"far below the least double", "0." + std::string(5000, '0') + "1", 0.0},
        {"above the largest double", "1" + std::string(5000, '0') + ".5", HUGE_VAL},
    };
    // Zeros after the halfway point, then a digit 800 places past it and
    // again past 4,096 characters (a token the object model's lexer no
    // longer holds whole).
    for (size_t pad : {size_t(760), size_t(5000)}) {
        const std::string zeros(pad, '0');
        const std::string at = " (" + std::to_string(pad) + " zeros)";
        const std::vector<Case> padded{
            {"the tie, zeros after it" + at, one + zeros, 1.0},
            {"a digit past the tie" + at, one + zeros + "1", up},
            {"a digit past the tie, zeros after it" + at, one + zeros + "7" + zeros, up},
            {"negative, the tie" + at, "-" + one + zeros, -1.0},
            {"negative, a digit past the tie" + at, "-" + one + zeros + "1", -up},
            {"leading zeros before the point" + at, zeros + one + zeros + "1", up},
            {"leading zeros before the point, the tie" + at, zeros + one + zeros, 1.0},
            {"digits before the point, the tie" + at, big_half + "." + zeros, big},
            {"digits before the point, a digit past the tie" + at, big_half + "." + zeros + "3",
             std::nextafter(big, HUGE_VAL)},
            {"an integer just past a tie" + at, "9007199254740993." + zeros + "1", two53 + 2},
            {"digits after the point, the tie" + at, least_half + zeros, 0.0},
            {"digits after the point, a digit past the tie" + at, least_half + zeros + "1", least},
            {"negative, digits after the point" + at, "-" + least_half + zeros + "1", -least},
        };
        cases.insert(cases.end(), padded.begin(), padded.end());
    }
    return cases;
}

}  // namespace halfway_numbers
