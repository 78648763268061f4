// A context's second worker: a thread with its own working integers (a
// scratch context), started only when the program asks for it
// (kolvane_context_set_workers), so that the two exponentiations of a key
// encapsulation, c^k and a^k, run at once.  Internal to the library.
#ifndef KOLVANE_CLASSGROUP_WORKERS_H
#define KOLVANE_CLASSGROUP_WORKERS_H

#include "classgroup/regular.h"
#include "kolvane/classgroup.h"

namespace kolvane {

struct second_worker;

// One exponentiation for the worker: result <- base^e at the public
// length bits (qform_pow_regular), or by the comb when comb is set; D is
// the group's discriminant.  The worker only reads base, e, comb and D and
// only writes result until the call that gave it the job returns.
struct power_job {
    qform *result;
    const qform *base;
    const comb_table *comb;
    mpz_srcptr e, D;
    size_t bits;
};

// Runs there on ctx's worker while here runs on the calling thread, and
// returns once both are done; with no worker (or in a child of fork(),
// which has no copy of the thread) both run here, there first.  Either
// way the results are the same, bit for bit.
void run_both(kolvane_context *ctx, const power_job &there, const power_job &here);

// Stops and joins ctx's worker and releases its scratch, wiped; nothing
// when it has none.
void stop_worker(kolvane_context *ctx);

#ifdef KOLVANE_TESTING
// True when nothing of the last job remains in the worker's scratch (or
// when there is no worker).
bool worker_scratch_is_wiped(const kolvane_context *ctx);
#endif

}  // namespace kolvane

#endif
