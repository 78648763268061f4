#include <gtest/gtest.h>

#include "support.h"

using test::Form;

// Before any discriminant is made current the context holds its start-up
// values.  This must run before anything sets a discriminant, so it lives
// in its own process (the executable's first test).
TEST(Context, StartUpValues) {
    mpz_class out = 99;
    disc_get_current(out.get_mpz_t());
    EXPECT_EQ(out, 0);
    EXPECT_EQ(mpz_sgn(nucomp_bound), 0);
    Form u;
    qform_set_unit(&u);
    EXPECT_EQ(u, Form(1, 0));
    EXPECT_NE(qform_is_valid(&u), 0);
}
