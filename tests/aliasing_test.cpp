// Aliasing, for every form operation at once: the result may be a distinct
// form, the same object as either operand, or, for two operands, the same
// object as both, and the result is the same each way; an operand that is
// not the result is left unchanged.  One table of operations, run over every
// pair of forms of small discriminants (reduced ones, and the unreduced
// ones of the known-answer tests), over random large forms, and for the
// exponentiations over exponents of every sign.
#include <gtest/gtest.h>

#include <vector>

#include "classgroup/internal.h"
#include "classgroup/nucomp.h"
#include "classgroup/regular.h"
#include "form_builders.h"

using test::Form;

namespace {

using Product = void (*)(qform *, const qform *, const qform *);
using Unary = void (*)(qform *, const qform *);
using Power = void (*)(qform *, const qform *, const mpz_t);

struct ProductOp {
    const char *name;
    Product op;
};
struct UnaryOp {
    const char *name;
    Unary op;
};
struct PowerOp {
    const char *name;
    Power op;
};

// The products of two forms: all end in the reduced form of the product
// class, so all give qform_compose_classic's result.
const ProductOp products[] = {
    {"qform_compose", qform_compose},
    {"qform_compose_classic", qform_compose_classic},
    {"nucomp", kolvane::nucomp},
};
// The squarings, which give the product of a form with itself.
const UnaryOp squares[] = {
    {"qform_square", qform_square},
    {"qform_square_classic", qform_square_classic},
};
// The other operations of one form, each compared with its own result
// into a distinct form.
const UnaryOp unaries[] = {
    {"qform_inverse", qform_inverse},
    {"qform_reduce", qform_reduce},
};

void pow_regular_short(qform *r, const qform *f, const mpz_t e) {
    kolvane::qform_pow_regular(r, f, e, 3);  // a bound below the length, which then decides
}
void pow_regular_long(qform *r, const qform *f, const mpz_t e) {
    kolvane::qform_pow_regular(r, f, e, 400);
}
const PowerOp powers[] = {
    {"qform_pow", qform_pow},
    {"qform_pow_binary", qform_pow_binary},
    {"qform_pow_regular, short bound", pow_regular_short},
    {"qform_pow_regular, long bound", pow_regular_long},
};

// op(r, f1, f2) with r distinct, r = f1 and r = f2.
void expect_product_aliasing(const ProductOp &p, const Form &f1, const Form &f2,
                             const Form &want) {
    SCOPED_TRACE(p.name);
    Form r, x = f1, y = f2;
    p.op(&r, &x, &y);
    EXPECT_EQ(r, want);
    EXPECT_EQ(x, f1);
    EXPECT_EQ(y, f2);
    p.op(&x, &x, &y);
    EXPECT_EQ(x, want);
    EXPECT_EQ(y, f2);
    x = f1;
    p.op(&y, &x, &y);
    EXPECT_EQ(y, want);
    EXPECT_EQ(x, f1);
}

// op(r, f, f) with both operands one object, r distinct and r = f.
void expect_self_product_aliasing(const ProductOp &p, const Form &f, const Form &want) {
    SCOPED_TRACE(p.name);
    Form r, x = f;
    p.op(&r, &x, &x);
    EXPECT_EQ(r, want);
    EXPECT_EQ(x, f);
    p.op(&x, &x, &x);
    EXPECT_EQ(x, want);
}

// op(r, f) with r distinct and r = f.
void expect_unary_aliasing(const UnaryOp &u, const Form &f, const Form &want) {
    SCOPED_TRACE(u.name);
    Form r, x = f;
    u.op(&r, &x);
    EXPECT_EQ(r, want);
    EXPECT_EQ(x, f);
    u.op(&x, &x);
    EXPECT_EQ(x, want);
}

// Every operation of one or two forms on f1 and f2 of the current D.
void expect_aliasing(const Form &f1, const Form &f2) {
    SCOPED_TRACE(testing::Message() << f1 << " " << f2);
    Form product, square;
    qform_compose_classic(&product, &f1, &f2);
    qform_square_classic(&square, &f1);
    for (const ProductOp &p : products) {
        expect_product_aliasing(p, f1, f2, product);
        expect_self_product_aliasing(p, f1, square);
    }
    for (const UnaryOp &u : squares) expect_unary_aliasing(u, f1, square);
    for (const UnaryOp &u : unaries) {
        Form want;
        u.op(&want, &f1);
        expect_unary_aliasing(u, f1, want);
    }
}

// Small discriminants with unreduced forms of the known-answer tests:
// (2, -1) of -15 (a = c, b < 0), (3, 3) of -15, (2, -2) of -84 (b = -a) and
// (3, 5) of -23 (|b| > a).
struct Small {
    long D;
    std::vector<Form> unreduced;
};

}  // namespace

TEST(Aliasing, EveryPairOfFormsOfSmallDiscriminants) {
    const Small cases[] = {
        {-15, {Form(2, -1), Form(3, 3)}}, {-20, {}}, {-23, {Form(3, 5)}}, {-47, {}},
        {-71, {}}, {-84, {Form(2, -2)}}, {-143, {}}, {-3860, {}},
    };
    for (const Small &c : cases) {
        SCOPED_TRACE(testing::Message() << "D=" << c.D);
        test::set_disc(c.D);
        std::vector<Form> forms = test::reduced_forms(c.D);
        forms.insert(forms.end(), c.unreduced.begin(), c.unreduced.end());
        for (const Form &f1 : forms)
            for (const Form &f2 : forms) expect_aliasing(f1, f2);
    }
}

// Random pairs of a 512-bit discriminant (a1 > a2 either way), equal values
// in distinct forms, and a small operand against a large one (the
// classical route of qform_compose).
TEST(Aliasing, LargeForms) {
    gmp_randclass rng(gmp_randinit_mt);
    const mpz_class D = test::seeded_disc(77, 512, rng);
    for (int i = 0; i < 6; ++i) {
        const Form f1 = test::random_reduced_form(D, rng);
        const Form f2 = i < 4 ? test::random_reduced_form(D, rng) : f1;
        expect_aliasing(f1, f2);
    }
    const Form big = test::random_reduced_form(D, rng);
    const Form small = test::small_prime_forms(D, 1)[0];
    expect_aliasing(big, small);
    expect_aliasing(small, big);
}

// The result of an exponentiation may be its base.
TEST(Aliasing, Exponentiations) {
    gmp_randclass rng(gmp_randinit_mt);
    const mpz_class D = test::seeded_disc(5, 512, rng);
    const Form base = test::random_reduced_form(D, rng);
    const Form unreduced(base.a(), base.b() + 4 * base.a());
    const mpz_class big = rng.get_z_bits(300);
    for (const Form &f : {base, unreduced}) {
        for (const mpz_class &e : {mpz_class(0), mpz_class(1), mpz_class(-1), mpz_class(3), big,
                                   mpz_class(-big)}) {
            SCOPED_TRACE(testing::Message() << f << " e=" << e);
            for (const PowerOp &p : powers) {
                SCOPED_TRACE(p.name);
                Form separate, x = f;
                p.op(&separate, &x, e.get_mpz_t());
                EXPECT_EQ(x, f);
                p.op(&x, &x, e.get_mpz_t());
                EXPECT_EQ(x, separate);
            }
        }
    }
}
