// The context forms: one table of operations run through the default
// functions and through a context seeded alike gives the same results and
// the same draws; a context's limit refuses what is beyond it before any
// work; groups, contexts and handles report their failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "bounds.h"
#include "contexts.h"
#include "file_support.h"

namespace {

using test::Context;
using test::Form;

// The operations of both forms behind one interface, so that one sequence
// runs both ways.
struct Api {
    // Destroying an implementation through an Api pointer must still run its own destructor, since
    // ContextApi owns a group that it frees there.
    virtual ~Api() = default;
    virtual int generate_pq(mpz_t D, uint32_t bits) = 0;
    virtual int generate_prime(mpz_t D, uint32_t bits) = 0;
    virtual int keygen(int32_t bits, elgamal_pubk *pub, elgamal_privk *priv) = 0;
    virtual int encrypt(const elgamal_pubk *k, const uint8_t *m, elgamal_enc *e) = 0;
    // Returns a table the caller releases with elgamal_precomp_free, whichever form made it; there
    // is no code here, so a failure shows as a null pointer.
    virtual elgamal_precomp *precomp(const elgamal_pubk *k) = 0;
    virtual int encrypt_precomp(const elgamal_precomp *t, const uint8_t *m, elgamal_enc *e) = 0;
    virtual int decrypt(const elgamal_pubk *k, const elgamal_privk *x, const elgamal_enc *e, uint8_t *m) = 0;
    // Form arithmetic in the discriminant D.
    virtual void use(const mpz_class &D) = 0;
    // This and the operations down to valid() are given no discriminant: they work in the one last
    // passed to use(), which has to be called first.
    virtual void random(qform *r) = 0;
    virtual void compose(qform *r, const qform *f, const qform *g) = 0;
    virtual void square(qform *r, const qform *f) = 0;
    virtual void compose_classic(qform *r, const qform *f, const qform *g) = 0;
    virtual void square_classic(qform *r, const qform *f) = 0;
    virtual void pow(qform *r, const qform *f, const mpz_t e) = 0;
    virtual void pow_binary(qform *r, const qform *f, const mpz_t e) = 0;
    virtual void reduce(qform *r, const qform *f) = 0;
    virtual void inverse(qform *r, const qform *f) = 0;
    virtual void unit(qform *r) = 0;
    virtual int valid(const qform *f) = 0;
    // Takes its modulus as an argument, so unlike the form arithmetic above it does not depend on
    // use().
    virtual int root(mpz_t r, const mpz_t a, const mpz_t p) = 0;
};

// Forwards to the functions that take no context. What they share, such as the random state and
// the current discriminant, lives outside this object, so two DefaultApi objects would act on the
// same state.
struct DefaultApi : Api {
    int generate_pq(mpz_t D, uint32_t b) override { return disc_generate_pq(D, b); }
    int generate_prime(mpz_t D, uint32_t b) override { return disc_generate_prime(D, b); }
    int keygen(int32_t b, elgamal_pubk *p, elgamal_privk *x) override { return elgamal_keygen(b, p, x); }
    int encrypt(const elgamal_pubk *k, const uint8_t *m, elgamal_enc *e) override { return elgamal_encrypt(k, m, e); }
    elgamal_precomp *precomp(const elgamal_pubk *k) override { return elgamal_precomp_new(k); }
    int encrypt_precomp(const elgamal_precomp *t, const uint8_t *m, elgamal_enc *e) override {
        return elgamal_encrypt_precomp(t, m, e);
    }
    int decrypt(const elgamal_pubk *k, const elgamal_privk *x, const elgamal_enc *e, uint8_t *m) override {
        return elgamal_decrypt(k, x, e, m);
    }
    // The qform calls below are not told the discriminant, so this has to set it for all of them
    // before the first one runs.
    void use(const mpz_class &D) override { test::set_disc(D); }
    void random(qform *r) override { qform_random(r); }
    void compose(qform *r, const qform *f, const qform *g) override { qform_compose(r, f, g); }
    void square(qform *r, const qform *f) override { qform_square(r, f); }
    void compose_classic(qform *r, const qform *f, const qform *g) override { qform_compose_classic(r, f, g); }
    void square_classic(qform *r, const qform *f) override { qform_square_classic(r, f); }
    void pow(qform *r, const qform *f, const mpz_t e) override { qform_pow(r, f, e); }
    void pow_binary(qform *r, const qform *f, const mpz_t e) override { qform_pow_binary(r, f, e); }
    void reduce(qform *r, const qform *f) override { qform_reduce(r, f); }
    void inverse(qform *r, const qform *f) override { qform_inverse(r, f); }
    void unit(qform *r) override { qform_set_unit(r); }
    int valid(const qform *f) override { return qform_is_valid(f); }
    int root(mpz_t r, const mpz_t a, const mpz_t p) override { return sqrt_mod_prime(r, a, p); }
};

// Forwards to the context functions, handing each the context and, for form arithmetic, the group
// that stands in for the default forms' current discriminant. The context is borrowed and must
// outlive this object; the group is owned.
struct ContextApi : Api {
    kolvane_context *c;
    // Null until use() makes a group. Every form operation passes it on, so none of them may run
    // before use().
    kolvane_group *g = nullptr;
    explicit ContextApi(kolvane_context *ctx) : c(ctx) {}
    // Also runs when use() was never called and g is still null; kolvane_group_free takes a null
    // pointer, as the Groups tests rely on too.
    ~ContextApi() override { kolvane_group_free(g); }
    int generate_pq(mpz_t D, uint32_t b) override { return kolvane_disc_generate_pq(c, D, b); }
    int generate_prime(mpz_t D, uint32_t b) override { return kolvane_disc_generate_prime(c, D, b); }
    int keygen(int32_t b, elgamal_pubk *p, elgamal_privk *x) override { return kolvane_elgamal_keygen(c, b, p, x); }
    int encrypt(const elgamal_pubk *k, const uint8_t *m, elgamal_enc *e) override {
        return kolvane_elgamal_encrypt(c, k, m, e);
    }
    elgamal_precomp *precomp(const elgamal_pubk *k) override { return kolvane_elgamal_precomp_new(c, k); }
    int encrypt_precomp(const elgamal_precomp *t, const uint8_t *m, elgamal_enc *e) override {
        return kolvane_elgamal_encrypt_precomp(c, t, m, e);
    }
    int decrypt(const elgamal_pubk *k, const elgamal_privk *x, const elgamal_enc *e, uint8_t *m) override {
        return kolvane_elgamal_decrypt(c, k, x, e, m);
    }
    void use(const mpz_class &D) override {
        // Drops the group of an earlier call, which would otherwise leak. The pointer is stale
        // until kolvane_group_new writes it: with a group on success, or with null when it refuses
        // a malformed discriminant, so the destructor does not free the old group again.
        kolvane_group_free(g);
        EXPECT_EQ(kolvane_group_new(c, &g, D.get_mpz_t()), 0);
    }
    void random(qform *r) override { kolvane_qform_random(c, g, r); }
    // The second form is called h in this struct because g already names the group.
    void compose(qform *r, const qform *f, const qform *h) override { kolvane_qform_compose(c, g, r, f, h); }
    void square(qform *r, const qform *f) override { kolvane_qform_square(c, g, r, f); }
    void compose_classic(qform *r, const qform *f, const qform *h) override {
        kolvane_qform_compose_classic(c, g, r, f, h);
    }
    void square_classic(qform *r, const qform *f) override { kolvane_qform_square_classic(c, g, r, f); }
    void pow(qform *r, const qform *f, const mpz_t e) override { kolvane_qform_pow(c, g, r, f, e); }
    void pow_binary(qform *r, const qform *f, const mpz_t e) override { kolvane_qform_pow_binary(c, g, r, f, e); }
    void reduce(qform *r, const qform *f) override { kolvane_qform_reduce(c, g, r, f); }
    void inverse(qform *r, const qform *f) override { kolvane_qform_inverse(c, g, r, f); }
    void unit(qform *r) override { kolvane_qform_set_unit(c, g, r); }
    int valid(const qform *f) override { return kolvane_qform_is_valid(c, g, f); }
    int root(mpz_t r, const mpz_t a, const mpz_t p) override { return kolvane_sqrt_mod_prime(c, r, a, p); }
};

// Gives a form as its two coefficients in decimal: the form (2, -1) becomes "2,-1". Working on
// mpz_class copies leaves the form itself untouched.
std::string str(const qform *f) {
    std::string s = mpz_class(f->a).get_str();
    s.append(1, ',').append(mpz_class(f->b).get_str());
    return s;
}
// Keeps the bytes as they are, zeros included, because the length is passed on rather than found
// by a terminator.
std::string str(const uint8_t *bytes, size_t n) { return std::string(reinterpret_cast<const char *>(bytes), n); }

// Every operation once or more, results as text; the last entries are
// draws, so equal results also mean equal states afterwards.
std::vector<std::string> sequence(Api &api) {
    std::vector<std::string> out;
    mpz_class D, P;
    // The order of the calls is part of the test: both runs consume their random streams in step,
    // so moving or adding a draw for one form only would change every later result.
    EXPECT_EQ(api.generate_pq(D.get_mpz_t(), 120), 0);
    EXPECT_EQ(api.generate_prime(P.get_mpz_t(), 80), 0);
    out.push_back(D.get_str());
    out.push_back(P.get_str());
    test::KeyPair k;
    EXPECT_EQ(api.keygen(300, &k.pub, &k.priv), 0);
    // Joined without separators, which is enough because the text is only compared with that of
    // the other run and never taken apart again. It covers the discriminant, both public forms and
    // the private exponent.
    out.push_back(k.D().get_str() + str(&k.pub.c) + str(&k.pub.a) + k.x().get_str());
    // The bytes not listed are zero, so this is a full 20-byte message.
    const uint8_t m[20] = {1, 2, 3, 4, 5};
    test::Enc e1, e2;
    EXPECT_EQ(api.encrypt(&k.pub, m, &e1.r), 0);
    // The same key and message go through the direct and the precomputed encryption, so each
    // form's table path is compared as well as its plain one.
    elgamal_precomp *t = api.precomp(&k.pub);
    EXPECT_NE(t, nullptr);
    EXPECT_EQ(api.encrypt_precomp(t, m, &e2.r), 0);
    elgamal_precomp_free(t);
    uint8_t back1[20], back2[20];
    EXPECT_EQ(api.decrypt(&k.pub, &k.priv, &e1.r, back1), 0);
    EXPECT_EQ(api.decrypt(&k.pub, &k.priv, &e2.r, back2), 0);
    out.push_back(str(&e1.r.g) + str(e1.r.C, 20) + str(&e2.r.g) + str(e2.r.C, 20));
    out.push_back(str(back1, 20) + str(back2, 20));

    // Form arithmetic continues in the discriminant of the key just made, so the key's exponent
    // can be reused below.
    api.use(k.D());
    Form f, g, r, u;
    api.random(&f);
    api.random(&g);
    // With x the private exponent, e is 3x + 1, which is zero for no integer x. So e and minus
    // have opposite signs and pow is run with a positive and a negative exponent.
    const mpz_class e = mpz_class(k.priv.a) * 3 + 1, minus = -e;
    api.compose(&r, &f, &g);
    out.push_back(str(&r));
    // Result and operand are the same record here, and again in the compose_classic call below, so
    // both forms are also held to the same answer when they write over their input.
    api.square(&r, &r);
    out.push_back(str(&r));
    api.compose_classic(&r, &r, &f);
    out.push_back(str(&r));
    api.square_classic(&r, &g);
    out.push_back(str(&r));
    api.pow(&r, &f, e.get_mpz_t());
    out.push_back(str(&r));
    api.pow(&r, &f, minus.get_mpz_t());
    out.push_back(str(&r));
    api.pow_binary(&r, &g, e.get_mpz_t());
    out.push_back(str(&r));
    // Adding a multiple of 2a to b keeps b^2 - D divisible by 4a, but the first coefficient is
    // also multiplied by g.a() squared, so the pair need not be a form of D. valid() decides
    // whether it is reduced; if the two runs decided differently, their lists would differ in
    // length and the comparison would fail.
    const Form far(f.a() * g.a() * g.a(), f.b() + 2 * f.a() * 12345);  // of D, far from reduced
    if (api.valid(&far)) {
        api.reduce(&r, &far);
        out.push_back(str(&r));
    }
    api.inverse(&r, &f);
    api.unit(&u);
    // The two validity answers are appended as digits, so a differing answer shows up as differing
    // text.
    out.push_back(str(&r) + str(&u) + std::to_string(api.valid(&f)) + std::to_string(api.valid(&u)));
    mpz_class root;
    out.push_back(std::to_string(api.root(root.get_mpz_t(), mpz_class(2).get_mpz_t(), mpz_class(7).get_mpz_t())) +
                  root.get_str());
    api.random(&r);
    out.push_back(str(&r));
    return out;
}

TEST(ContextForms, SameResultsAndDrawsAsTheDefaultForms) {
    for (unsigned long seed : {1ul, 20261220ul}) {
        SCOPED_TRACE(seed);
        // Two sources have to match between the runs: the general random state, seeded here with
        // seed, and the replayed secrets, seeded with seed + 1. The context below gets the same
        // two numbers.
        gmp_randseed_ui(rand_state, seed);
        DefaultApi d;
        std::vector<std::string> by_default;
        {
            // Lives only for the default run; the context run sets up its own replay through ctx
            // and must not lean on this object.
            const test::ReplayedSecrets secrets(seed + 1);
            by_default = sequence(d);
        }
        Context ctx(seed);
        ctx.replay_secrets(seed + 1);
        // Declared after ctx, so it is destroyed first and its group is freed while the context
        // still exists.
        ContextApi c(ctx);
        const std::vector<std::string> by_context = sequence(c);
        EXPECT_EQ(by_context, by_default);
        // A context's draws are its own: the default state went on alone.
        EXPECT_EQ(by_default.size(), by_context.size());
    }
}

TEST(ContextForms, ContextsSeededAlikeAgreeAndOthersDiffer) {
    const Context a(5), b(5), c(6);
    // Nothing in this test seeds these two, unlike a, b and c, so they are expected to agree
    // neither with each other nor with a.
    kolvane_context *kernel1, *kernel2;
    ASSERT_EQ(kolvane_context_new(&kernel1, 256), 0);
    ASSERT_EQ(kolvane_context_new(&kernel2, 256), 0);
    mpz_class Da, Db, Dc, D1, D2;
    EXPECT_EQ(kolvane_disc_generate_pq(a, Da.get_mpz_t(), 200), 0);
    EXPECT_EQ(kolvane_disc_generate_pq(b, Db.get_mpz_t(), 200), 0);
    EXPECT_EQ(kolvane_disc_generate_pq(c, Dc.get_mpz_t(), 200), 0);
    EXPECT_EQ(kolvane_disc_generate_pq(kernel1, D1.get_mpz_t(), 200), 0);
    EXPECT_EQ(kolvane_disc_generate_pq(kernel2, D2.get_mpz_t(), 200), 0);
    EXPECT_EQ(Da, Db);
    EXPECT_NE(Da, Dc);
    // Rests on chance rather than on certainty: two independent draws of 200 bits could coincide,
    // but with negligible probability.
    EXPECT_NE(D1, D2);
    EXPECT_NE(D1, Da);
    // The seed is the integer of its bytes, as gmp_randseed takes it.
    gmp_randseed_ui(rand_state, 5);
    mpz_class Dd;
    EXPECT_EQ(disc_generate_pq(Dd.get_mpz_t(), 200), 0);
    EXPECT_EQ(Dd, Da);
    kolvane_context_free(kernel1);
    kolvane_context_free(kernel2);
    kolvane_context_free(nullptr);
}

TEST(ContextForms, CreationRefusesASizeBeyondTheLargest) {
    // Starts as a non-null value that is never dereferenced, so the null check after the refusal
    // shows that the function itself cleared the pointer.
    kolvane_context *ctx = reinterpret_cast<kolvane_context *>(1);
    EXPECT_EQ(kolvane_context_new(&ctx, KOLVANE_MAX_DISC_BITS + 1), KOLVANE_ERR_SIZE);
    EXPECT_EQ(ctx, nullptr);
    ASSERT_EQ(kolvane_context_new(&ctx, KOLVANE_MAX_DISC_BITS), 0);
    // A fresh context has an empty message and a reason of 0, so a caller may ask for both before
    // anything has failed.
    EXPECT_STREQ(kolvane_context_error_message(ctx), "");
    EXPECT_EQ(kolvane_context_error_reason(ctx), 0);
    EXPECT_EQ(kolvane_context_max_disc_bits(ctx), static_cast<uint32_t>(KOLVANE_MAX_DISC_BITS));
    kolvane_context_free(ctx);
}

// A context's failure is recorded in it alone.
TEST(ContextForms, MessagesAndReasonsAreTheContexts) {
    const Context ctx(1);
    test::Pubk k;
    EXPECT_EQ(kolvane_elgamal_pubk_read(ctx, &k.r, "/nonexistent/k.pub"), KOLVANE_ERR_OPEN);
    EXPECT_STREQ(kolvane_context_error_message(ctx), "Cannot open file /nonexistent/k.pub!");
    // The reason is the errno value of the failed open, here that of a missing file.
    EXPECT_EQ(kolvane_context_error_reason(ctx), ENOENT);
    // The failure above must not show in the default message. This needs that message to be empty
    // on entry, so a default failure left standing by earlier code in the same process would break
    // it.
    EXPECT_STREQ(kolvane_error_message(), "");
    // The other direction: a default failure with a different path must leave the context's
    // message as it was.
    EXPECT_EQ(elgamal_pubk_read(&k.r, "/nonexistent/other"), KOLVANE_ERR_OPEN);
    EXPECT_STREQ(kolvane_context_error_message(ctx), "Cannot open file /nonexistent/k.pub!");
    mpz_class D;
    EXPECT_EQ(kolvane_disc_generate_pq(ctx, D.get_mpz_t(), 4), KOLVANE_ERR_SIZE);
    EXPECT_STREQ(kolvane_context_error_message(ctx), "Cannot generate a discriminant of this size!");
    // A refused size involves no system call, so the reason goes back to 0; the ENOENT of the
    // earlier read must not linger beside the new message.
    EXPECT_EQ(kolvane_context_error_reason(ctx), 0);
}

TEST(Groups, HoldDAndItsBoundAndRefuseWhatIsNoDiscriminant) {
    const Context ctx(1);
    // A discriminant must be negative and 0 or 1 modulo 4; -256 is 0 modulo 4. As 256 is 4 to the
    // fourth, the bound expected below is its exact fourth root.
    const test::Group g(ctx, mpz_class(-256));
    EXPECT_EQ(mpz_cmp_si(kolvane_group_disc(g), -256), 0);
    EXPECT_EQ(mpz_cmp_si(kolvane_group_bound(g), 4), 0);
    struct Case { const char *D; int code; };
    // 0 and 5 are not negative; -2 and -5 are 2 and 3 modulo 4. The two accepted values are the
    // smallest of each kind: -3 is 1 modulo 4 and -4 is 0.
    const Case cases[] = {{"0", KOLVANE_ERR_KEY}, {"5", KOLVANE_ERR_KEY}, {"-2", KOLVANE_ERR_KEY},
                          {"-5", KOLVANE_ERR_KEY}, {"-3", 0}, {"-4", 0}};
    for (const Case &c : cases) {
        // Non-null at the start, so that a null pointer after a refusal must have been written by
        // the call.
        kolvane_group *h = reinterpret_cast<kolvane_group *>(1);
        EXPECT_EQ(kolvane_group_new(ctx, &h, mpz_class(c.D).get_mpz_t()), c.code) << c.D;
        EXPECT_EQ(h == nullptr, c.code != 0) << c.D;
        kolvane_group_free(h);
    }
    // The last refusal was that of -5, and two groups were made after it. The message still
    // stands, so a success does not clear the message of an earlier failure.
    EXPECT_STREQ(kolvane_context_error_message(ctx), "Cannot make a group of a malformed discriminant!");
}

// The check of a form from outside against a group, by its own small
// computation for every (a, b) of a box around the reduced forms of a few
// discriminants (with forms that are not primitive, of the wrong parity,
// not positive, or too long), and the refusal's code and message.
TEST(Groups, FormCheckAgreesWithTheDefinitionOverABox) {
    const Context ctx(1);
    // -12, -28 and -75 are square multiples of smaller discriminants, which lets forms with a
    // common factor occur. For D = -12 the pair (2, 2) gives c = (4 + 12) / 8 = 2, and the common
    // factor 2 makes it no form of the group.
    for (const long D : {-3L, -4L, -12L, -23L, -28L, -75L, -84L}) {
        SCOPED_TRACE(D);
        const test::Group g(ctx, mpz_class(D));
        // A coefficient may be no longer than |D|. For D = -23 that is 5 bits: (36, 11) has c =
        // (121 + 23) / 144 = 1 and is primitive, yet 36 takes 6 bits, so the check has to refuse
        // it.
        const size_t bits = mpz_sizeinbase(mpz_class(D).get_mpz_t(), 2);
        for (long a = -3; a <= 40; ++a) {
            for (long b = -45; b <= 45; ++b) {
                // The test of a comes first because a = 0 would otherwise divide by zero. A b of
                // the wrong parity fails the division by itself, since b^2 - D is then no multiple
                // of 4.
                bool form = a > 0 && (b * b - D) % (4 * a) == 0;
                if (form) {
                    const mpz_class c = (b * b - D) / (4 * a);
                    mpz_class t;
                    // The common factor of a, b and c is taken in two steps. With b = 0 the first
                    // step gives a, so c then decides.
                    mpz_gcd(t.get_mpz_t(), mpz_class(a).get_mpz_t(), mpz_class(b).get_mpz_t());
                    mpz_gcd(t.get_mpz_t(), t.get_mpz_t(), c.get_mpz_t());
                    form = t == 1 && mpz_sizeinbase(mpz_class(a).get_mpz_t(), 2) <= bits &&
                           mpz_sizeinbase(mpz_class(std::abs(b)).get_mpz_t(), 2) <= bits;
                }
                const Form f{mpz_class(a), mpz_class(b)};
                const int code = kolvane_qform_check(ctx, g, &f.f);
                ASSERT_EQ(code, form ? 0 : KOLVANE_ERR_KEY) << "(" << a << ", " << b << ")";
                // The check only looks: the form must come back unchanged whether it was taken or
                // refused.
                EXPECT_EQ(f, Form(mpz_class(a), mpz_class(b)));
                if (!form) {
                    EXPECT_STREQ(kolvane_context_error_message(ctx),
                                 "Cannot take a form that is not a form of the group!");
                }
            }
        }
    }
}

// --- The limit --------------------------------------------------------------------

TEST(Limits, OnlyASizeTheLibraryCouldServe) {
    const Context ctx(1);
    // Both ends are tried from either side: 1 and the maximum plus 1 are refused, 2 and the
    // maximum are taken. Two bits are the least that hold a discriminant, as |D| = 3 already needs
    // both.
    EXPECT_EQ(kolvane_context_set_max_disc_bits(ctx, 1), KOLVANE_ERR_SIZE);
    EXPECT_EQ(kolvane_context_set_max_disc_bits(ctx, KOLVANE_MAX_DISC_BITS + 1), KOLVANE_ERR_SIZE);
    EXPECT_STREQ(kolvane_context_error_message(ctx), "Cannot set a limit of this size!");
    // The refused calls left the limit at the value the context was created with.
    EXPECT_EQ(kolvane_context_max_disc_bits(ctx), static_cast<uint32_t>(KOLVANE_MAX_DISC_BITS));
    EXPECT_EQ(kolvane_context_set_max_disc_bits(ctx, 2), 0);
    EXPECT_EQ(kolvane_context_set_max_disc_bits(ctx, KOLVANE_MAX_DISC_BITS), 0);
}

// Everything from outside whose |D| has one bit more than the limit is
// refused with the operation's usual code, and everything at the limit
// is taken; what was refused did no work.
TEST(Limits, KeysAndCiphertextsBeyondTheLimitAreRefused) {
    constexpr uint32_t limit = 400;
    // maker keeps its own larger limit and produces the keys and ciphertexts; ctx is the one under
    // test and could not make the material beyond its limit itself.
    const Context maker(3), ctx(3);
    ASSERT_EQ(kolvane_context_set_max_disc_bits(ctx, limit), 0);
    test::KeyPair at, beyond;
    // Keys of |D| = limit and limit + 1 bits: requests of limit - 4 and
    // limit - 3 give one of two sizes each.
    while (mpz_sizeinbase(at.pub.D, 2) != limit)
        ASSERT_EQ(kolvane_elgamal_keygen(maker, limit - 4, &at.pub, &at.priv), 0);
    while (mpz_sizeinbase(beyond.pub.D, 2) != limit + 1)
        ASSERT_EQ(kolvane_elgamal_keygen(maker, limit - 3, &beyond.pub, &beyond.priv), 0);
    const uint8_t m[20] = {9};
    test::Enc e_at, e_beyond;
    ASSERT_EQ(kolvane_elgamal_encrypt(maker, &at.pub, m, &e_at.r), 0);
    ASSERT_EQ(kolvane_elgamal_encrypt(maker, &beyond.pub, m, &e_beyond.r), 0);

    // A copy taken before the refused calls, to compare the counts of squarings and compositions
    // with afterwards.
    const kolvane::path_counters before = ctx.ctx->own_counters;
    test::Enc e;
    uint8_t back[20];
    // Each operation refuses in its own way: encryption with the key error, decryption with 1, the
    // precomputation with a null pointer, and the group with the size error.
    EXPECT_EQ(kolvane_elgamal_encrypt(ctx, &beyond.pub, m, &e.r), KOLVANE_ERR_KEY);
    EXPECT_EQ(kolvane_elgamal_decrypt(ctx, &beyond.pub, &beyond.priv, &e_beyond.r, back), 1);
    EXPECT_EQ(kolvane_elgamal_precomp_new(ctx, &beyond.pub), nullptr);
    kolvane_group *g = nullptr;
    EXPECT_EQ(kolvane_group_new(ctx, &g, beyond.pub.D), KOLVANE_ERR_SIZE);
    // Unchanged counts show that the refusals came before any form arithmetic, so an oversized key
    // costs no group operations.
    EXPECT_EQ(ctx.ctx->own_counters.square_calls, before.square_calls);
    EXPECT_EQ(ctx.ctx->own_counters.compose_calls, before.compose_calls);

    // The limit is inclusive: the same operations succeed with a discriminant of exactly 400 bits.
    EXPECT_EQ(kolvane_elgamal_encrypt(ctx, &at.pub, m, &e.r), 0);
    EXPECT_EQ(kolvane_elgamal_decrypt(ctx, &at.pub, &at.priv, &e_at.r, back), 0);
    EXPECT_EQ(back[0], 9);
    elgamal_precomp *t = kolvane_elgamal_precomp_new(ctx, &at.pub);
    EXPECT_NE(t, nullptr);
    elgamal_precomp_free(t);
    ASSERT_EQ(kolvane_group_new(ctx, &g, at.pub.D), 0);
    kolvane_group_free(g);

    // Requests whose |D| could exceed the limit.
    mpz_class D;
    test::KeyPair k;
    // A request is judged by the largest discriminant it could give. One for 397 bits can give
    // 401, as the loop for beyond shows, so it is refused even though it might have fitted; one
    // for 396 stays within 400.
    EXPECT_EQ(kolvane_disc_generate_pq(ctx, D.get_mpz_t(), limit - 3), KOLVANE_ERR_SIZE);
    // A prime request comes out exactly two bits longer than asked: 398 gives 400 below, so 399
    // would give 401.
    EXPECT_EQ(kolvane_disc_generate_prime(ctx, D.get_mpz_t(), limit - 1), KOLVANE_ERR_SIZE);
    EXPECT_EQ(kolvane_elgamal_keygen(ctx, limit - 3, &k.pub, &k.priv), KOLVANE_ERR_SIZE);
    EXPECT_EQ(kolvane_disc_generate_pq(ctx, D.get_mpz_t(), limit - 4), 0);
    EXPECT_LE(mpz_sizeinbase(D.get_mpz_t(), 2), limit);
    EXPECT_EQ(kolvane_disc_generate_prime(ctx, D.get_mpz_t(), limit - 2), 0);
    EXPECT_EQ(mpz_sizeinbase(D.get_mpz_t(), 2), limit);
}

// The readers' bounds follow the limit: D, the forms of g, the private
// exponent, and the digits of every value.
TEST(Limits, ReadersRefuseMembersBeyondTheLimit) {
    constexpr uint32_t limit = 64;
    const Context ctx(1);
    ASSERT_EQ(kolvane_context_set_max_disc_bits(ctx, limit), 0);
    // 2^64 is the least value of 65 bits, and 2^64 - 1 the greatest of 64. Both have 20 decimal
    // digits, so over has to be refused for its size and not for the number of its digits.
    const mpz_class top = test::power_of_two(limit);
    const std::string at = mpz_class(top - 1).get_str(), over = top.get_str();
    const std::string zeros(19, '0');  // and a 7: 20 digits, those of a 64-bit number
    struct Case {
        std::string text;
        int which;  // 0 public key, 1 private key, 2 ciphertext
        // '+' when the text is taken, otherwise the letter of the member that the error message
        // must name.
        char outcome;
    };
    // Keys of |D| = limit and limit + 1 bits, as texts.
    const Context maker(4);
    test::KeyPair at_limit, beyond_limit;
    while (mpz_sizeinbase(at_limit.pub.D, 2) != limit)
        ASSERT_EQ(kolvane_elgamal_keygen(maker, limit - 4, &at_limit.pub, &at_limit.priv), 0);
    while (mpz_sizeinbase(beyond_limit.pub.D, 2) != limit + 1)
        ASSERT_EQ(kolvane_elgamal_keygen(maker, limit - 3, &beyond_limit.pub, &beyond_limit.priv), 0);
    // Written through maker, because its limit admits both keys. The string is built from the
    // reported length and not from a terminator.
    const auto text_of = [&](const elgamal_pubk &k) {
        char text[512];
        size_t length = 0;
        EXPECT_EQ(kolvane_elgamal_pubk_write_buffer(maker, text, sizeof text, &length, &k), 0);
        return std::string(text, length);
    };
    // The digit count is limited separately from the value: 7 padded to 20 digits is taken, 7
    // padded to 21 is refused although the number is tiny. In a ciphertext both coefficients of g
    // are bounded, the second by its magnitude, so a minus sign does not get a long value through.
    // No key is given to that reader, so it can judge only sizes and not whether g belongs to a
    // group.
    const Case cases[] = {
        {text_of(at_limit.pub), 0, '+'},
        {text_of(beyond_limit.pub), 0, 'D'},
        {PRIV_HEADER "a: " + at + "\n", 1, '+'},
        {PRIV_HEADER "a: " + over + "\n", 1, 'a'},
        {PRIV_HEADER "a: " + zeros + "7\n", 1, '+'},
        {PRIV_HEADER "a: 0" + zeros + "7\n", 1, 'a'},
        {ENC_HEADER "g: (" + at + ",1)\n" ENC_C, 2, '+'},
        {ENC_HEADER "g: (" + over + ",1)\n" ENC_C, 2, 'g'},
        {ENC_HEADER "g: (2,-" + over + ")\n" ENC_C, 2, 'g'},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        test::Pubk k;
        test::Privk x;
        test::Enc e;
        // which selects the reader. The records are fresh for each case, so nothing read earlier
        // can influence the outcome.
        const int status =
            c.which == 0   ? kolvane_elgamal_pubk_read_buffer(ctx, &k.r, c.text.data(), c.text.size())
            : c.which == 1 ? kolvane_elgamal_privk_read_buffer(ctx, &x.r, c.text.data(), c.text.size())
                           : kolvane_elgamal_enc_read_buffer(ctx, &e.r, c.text.data(), c.text.size());
        EXPECT_EQ(status, c.outcome == '+' ? 0 : KOLVANE_ERR_MEMBER);
        if (c.outcome != '+') {
            EXPECT_EQ(kolvane_context_error_message(ctx), std::string("Cannot load member ") + c.outcome + "!");
        }
    }
}

// --- Handles --------------------------------------------------------------------

TEST(Handles, EveryRecordHasANewAndAFree) {
    elgamal_pubk *k = elgamal_pubk_new();
    elgamal_privk *x = elgamal_privk_new();
    elgamal_enc *e = elgamal_enc_new();
    qform *f = qform_new();
    mpz_ptr z = kolvane_mpz_new();
    ASSERT_TRUE(k && x && e && f && z);
    EXPECT_EQ(mpz_sgn(k->D), 0);
    EXPECT_EQ(mpz_sgn(x->a), 0);
    for (uint8_t byte : e->C) EXPECT_EQ(byte, 0);
    // mpz_sgn gives -1, 0 or 1, and the bitwise or of such values is 0 only when all of them are.
    EXPECT_EQ(mpz_sgn(f->a) | mpz_sgn(f->b) | mpz_sgn(z), 0);
    // Usable as any record: a key made into them round-trips a message.
    const Context ctx(8);
    ASSERT_EQ(kolvane_elgamal_keygen(ctx, 128, k, x), 0);
    EXPECT_EQ(mpz_cmp(elgamal_pubk_disc(k), k->D), 0);
    const uint8_t m[20] = {4, 2};
    uint8_t back[20];
    ASSERT_EQ(kolvane_elgamal_encrypt(ctx, k, m, e), 0);
    ASSERT_EQ(kolvane_elgamal_decrypt(ctx, k, x, e, back), 0);
    EXPECT_EQ(std::memcmp(m, back, 20), 0);
    mpz_set(z, k->D);
    // The length counts the five characters of the text without the terminating zero.
    ASSERT_EQ(kolvane_qform_read_buffer(ctx, f, "(2,1)", 5), 0);
    EXPECT_EQ(mpz_cmp_ui(f->a, 2), 0);
    elgamal_pubk_free(k);
    elgamal_privk_free(x);
    elgamal_enc_free(e);
    qform_free(f);
    kolvane_mpz_free(z);
    // Each free function must also accept a null pointer, so that cleanup code needs no test of
    // its own.
    elgamal_pubk_free(nullptr);
    elgamal_privk_free(nullptr);
    elgamal_enc_free(nullptr);
    qform_free(nullptr);
    kolvane_mpz_free(nullptr);
}

// --- Freeing ---------------------------------------------------------------------

// GMP's memory functions while a context is freed: every block released is
// looked at first, and the sizes of those that are not all zeros kept.
namespace released {
// GMP's functions as watch() found them. checking_free passes each block on to release, so watch()
// has to fill these in before it installs the hook.
void *(*allocate)(size_t);
void *(*reallocate)(void *, size_t, size_t);
void (*release)(void *, size_t);
size_t blocks;
std::vector<size_t> dirty;

// Stops at the first byte that is not zero, so a block enters dirty at most once. The look comes
// before the release because the memory may not be read afterwards.
void checking_free(void *p, size_t n) {
    ++blocks;
    const auto *bytes = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] != 0) {
            dirty.push_back(n);
            break;
        }
    release(p, n);
}

// Blocks released by op(), counted and checked.
template <typename Op>
void watch(Op op) {
    blocks = 0;
    dirty.clear();
    // Room set aside beforehand, so that noting up to 4096 blocks does not allocate in the middle
    // of a release.
    dirty.reserve(4096);
    mp_get_memory_functions(&allocate, &reallocate, &release);
    // Only the free function is replaced; a block that GMP moves while reallocating goes through
    // the saved function and is not looked at. The setting is process-wide, so releases by other
    // threads would be counted too, and op has to return normally for the old functions to come
    // back.
    mp_set_memory_functions(allocate, reallocate, checking_free);
    op();
    mp_set_memory_functions(allocate, reallocate, release);
}
}  // namespace released

// A context that generated keys, encrypted, decrypted, read and wrote a
// private key and sealed and opened data hands every working integer back
// wiped when it is freed: none of the blocks GMP releases then holds
// anything but zeros, except the context's random state (GMP's, of a
// fixed size, which draws no secret of the scheme).
TEST(Freeing, AFreedContextLeavesNoWorkingIntegerUnwiped) {
    size_t state_size = 0;
    gmp_randstate_t state;
    gmp_randinit_mt(state);
    gmp_randseed_ui(state, 5);
    // Measures what a random state looks like on release: a separate seeded state is cleared under
    // watch, and the size of its single block that is not zero becomes the one exception allowed
    // below.
    released::watch([&] { gmp_randclear(state); });
    ASSERT_EQ(released::dirty.size(), 1u);
    state_size = released::dirty[0];

    kolvane_context *ctx = nullptr;
    ASSERT_EQ(kolvane_context_new(&ctx, 0), 0);
    {
        // These records are gone by the end of the block, before the context is freed, so the
        // count below does not take in their integers.
        test::KeyPair k, back;
        test::Enc e;
        ASSERT_EQ(kolvane_elgamal_keygen(ctx, 256, &k.pub, &k.priv), 0);
        const uint8_t m[20] = {7};
        uint8_t out[20];
        ASSERT_EQ(kolvane_elgamal_encrypt(ctx, &k.pub, m, &e.r), 0);
        ASSERT_EQ(kolvane_elgamal_decrypt(ctx, &k.pub, &k.priv, &e.r, out), 0);
        char text[4096];
        size_t length = 0;
        ASSERT_EQ(kolvane_elgamal_privk_write_buffer(ctx, text, sizeof text, &length, &k.priv), 0);
        // Reads the text just written, which runs the private key through the context's parser as
        // well as its writer.
        ASSERT_EQ(kolvane_elgamal_privk_read_buffer(ctx, &back.priv, text, length), 0);
        // The buffer holds the private key as text. explicit_bzero is used because a plain memset
        // before the end of the scope could be optimised away.
        explicit_bzero(text, sizeof text);
        std::vector<uint8_t> header(KOLVANE_SEAL_HEADER_MAX), sealed(KOLVANE_SEAL_FINAL_MAX),
            opened(KOLVANE_OPEN_FINAL_MAX);
        elgamal_sealer *sealer = nullptr;
        ASSERT_EQ(kolvane_elgamal_sealer_new(ctx, &sealer, header.data(), header.size(), &length, &k.pub), 0);
        // The buffers start at their largest size and are cut to the length each call reports,
        // since the opener must get exactly the bytes that were produced.
        header.resize(length);
        // No update comes before this, so the sealed data is empty and the final part follows the
        // header directly.
        ASSERT_EQ(elgamal_sealer_final(sealer, sealed.data(), sealed.size(), &length), 0);
        sealed.resize(length);
        elgamal_sealer_free(sealer);
        elgamal_opener *opener = nullptr;
        ASSERT_EQ(kolvane_elgamal_opener_new(ctx, &opener, &k.pub, &k.priv), 0);
        // Header and final part are joined and handed to the opener in a single update.
        header.insert(header.end(), sealed.begin(), sealed.end());
        ASSERT_EQ(elgamal_opener_update(opener, opened.data(), opened.size(), &length, header.data(),
                                        header.size()),
                  0);
        ASSERT_EQ(elgamal_opener_final(opener, opened.data(), opened.size(), &length), 0);
        elgamal_opener_free(opener);
    }
    released::watch([&] { kolvane_context_free(ctx); });
    // Guards against a pass that proves nothing: had the context released hardly any blocks,
    // finding none unwiped would say little.
    EXPECT_GT(released::blocks, 50u);
    size_t unwiped = 0;
    // The comparison adds 1 for each block that is not zero and whose size differs from the random
    // state's.
    for (size_t n : released::dirty) unwiped += n != state_size;
    EXPECT_EQ(unwiped, 0u) << "of " << released::blocks << " blocks released";
    // At most one such block may remain in all, so a working integer that happened to have the
    // state's size could not hide behind the exception.
    EXPECT_LE(released::dirty.size(), 1u);
}

}  // namespace
