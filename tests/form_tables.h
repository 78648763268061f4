// The known answers of composition and squaring, with the path each takes
// through NUCOMP: the arithmetic's tests and the C++ interface's run them.
#ifndef KOLVANE_TESTS_FORM_TABLES_H
#define KOLVANE_TESTS_FORM_TABLES_H

namespace test {

enum class Case { one, two, three_h1, three_hgt1 };

struct ComposeCase {
    long D;
    long a1, b1, a2, b2;
    long a, b;  // the reduced composite
    Case path;
    bool steps;  // whether partial_euclid made a step
};

inline const ComposeCase compose_cases[] = {
    {-23, 2, 1, 2, -1, 1, 1, Case::two, false},
    {-23, 2, 1, 2, 1, 2, -1, Case::three_h1, false},
    {-23, 1, 1, 2, 1, 2, 1, Case::one, false},
    {-47, 2, 1, 3, 1, 2, -1, Case::one, false},
    {-47, 3, 1, 2, 1, 2, -1, Case::one, false},
    {-71, 4, -3, 4, -3, 3, -1, Case::three_h1, false},
    {-15, 2, 1, 2, 1, 1, 1, Case::three_h1, false},
    {-20, 2, 2, 2, 2, 1, 0, Case::two, false},
    {-143, 6, -5, 6, 1, 4, -1, Case::three_hgt1, false},
    {-231, 5, -3, 8, 5, 6, -3, Case::one, true},
    {-391, 4, 3, 10, 3, 10, 7, Case::three_h1, true},
    {-3535, 16, 7, 34, 33, 26, -25, Case::two, true},
    {-3860, 34, -30, 34, -30, 21, -16, Case::three_hgt1, true},
};

struct SquareCase {
    long D;
    long a, b;
    long ra, rb;  // the reduced square
    long g;       // gcd(a, b)
    bool steps;
};

inline const SquareCase square_cases[] = {
    {-23, 1, 1, 1, 1, 1, false},      {-23, 2, 1, 2, -1, 1, false},
    {-23, 2, -1, 2, 1, 1, false},     {-15, 2, 1, 1, 1, 1, false},
    {-47, 2, 1, 3, -1, 1, false},     {-47, 3, 1, 2, 1, 1, false},
    {-71, 4, -3, 3, -1, 1, false},    {-20, 2, 2, 1, 0, 2, false},
    {-447, 11, -9, 7, -1, 1, true},   {-3860, 34, -30, 21, -16, 2, true},
};

}  // namespace test

#endif
