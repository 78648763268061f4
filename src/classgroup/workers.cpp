// The second worker of a context: one thread waiting on a condition
// variable for one job at a time, with its own scratch context so that the
// two exponentiations never share a working integer.  pthreads rather than
// std::thread: the library needs no C++ run-time library.
#include "classgroup/workers.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

#include "base/error.h"
#include "classgroup/context.h"
#include "classgroup/regular.h"

namespace kolvane {

struct second_worker {
    kolvane_context *scratch;
    pthread_t thread;
    pid_t pid;  // of the process that started it: a child of fork() has no copy
    pthread_mutex_t lock;
    pthread_cond_t wake, done;
    const power_job *job;  // set by the caller, cleared by the worker when done
    bool running;          // set by the worker once it waits for jobs
    bool stop;
};

namespace {

void compute(kolvane_context *ctx, const power_job &j) {
    set_current_disc(ctx, j.D);
    if (j.comb != nullptr) comb_pow(ctx, &ctx->group, j.result, j.comb, j.e);
    else qform_pow_regular(ctx, &ctx->group, j.result, j.base, j.e, j.bits);
}

void *serve(void *argument) {
    auto *w = static_cast<second_worker *>(argument);
    pthread_mutex_lock(&w->lock);
    w->running = true;
    pthread_cond_signal(&w->done);
    for (;;) {
        while (w->job == nullptr && !w->stop) pthread_cond_wait(&w->wake, &w->lock);
        if (w->stop) break;
        const power_job *j = w->job;
        pthread_mutex_unlock(&w->lock);
        compute(w->scratch, *j);
        pthread_mutex_lock(&w->lock);
        w->job = nullptr;
        pthread_cond_signal(&w->done);
    }
    pthread_mutex_unlock(&w->lock);
    return nullptr;
}

// The worker of ctx, started with every signal blocked, so that a
// program's handlers keep running on its own threads.
int start_worker(kolvane_context *ctx) {
    void *memory = malloc(sizeof(second_worker));
    if (memory == nullptr) return KOLVANE_ERR_MEMORY;
    auto *w = new (memory) second_worker{};
    if (const int status = kolvane_context_new_seeded(&w->scratch, 0, nullptr, 0)) {
        free(w);
        return status;
    }
    pthread_mutex_init(&w->lock, nullptr);
    pthread_cond_init(&w->wake, nullptr);
    pthread_cond_init(&w->done, nullptr);
    w->pid = getpid();
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    const int failed = pthread_create(&w->thread, nullptr, serve, w);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (failed) {
        pthread_cond_destroy(&w->done);
        pthread_cond_destroy(&w->wake);
        pthread_mutex_destroy(&w->lock);
        kolvane_context_free(w->scratch);
        free(w);
        return fail_text(ctx->error, KOLVANE_ERR_MEMORY, "Cannot start a worker thread!");
    }
    ctx->worker = w;
    return 0;
}

}  // namespace

void run_both(kolvane_context *ctx, const power_job &there, const power_job &here) {
    second_worker *w = ctx->worker;
    if (w == nullptr || w->pid != getpid()) {
        compute(ctx, there);
        compute(ctx, here);
        return;
    }
    pthread_mutex_lock(&w->lock);
    // A new thread waits on its parent's processor until the scheduler
    // moves it, which took milliseconds: the first job would have run
    // after the caller's.  Once it has run and slept, a wake-up finds it
    // an idle processor.  (Mostly it has long been running by now.)
    while (!w->running) pthread_cond_wait(&w->done, &w->lock);
    w->job = &there;
    pthread_cond_signal(&w->wake);
    pthread_mutex_unlock(&w->lock);
    compute(ctx, here);
    pthread_mutex_lock(&w->lock);
    while (w->job != nullptr) pthread_cond_wait(&w->done, &w->lock);
    pthread_mutex_unlock(&w->lock);
}

void stop_worker(kolvane_context *ctx) {
    second_worker *w = ctx->worker;
    if (w == nullptr) return;
    ctx->worker = nullptr;
    // In a child of fork() the thread is not there to join, and its lock
    // may have been copied held: only the memory is released.
    if (w->pid == getpid()) {
        pthread_mutex_lock(&w->lock);
        w->stop = true;
        pthread_cond_signal(&w->wake);
        pthread_mutex_unlock(&w->lock);
        pthread_join(w->thread, nullptr);
        pthread_cond_destroy(&w->done);
        pthread_cond_destroy(&w->wake);
        pthread_mutex_destroy(&w->lock);
    }
    kolvane_context_free(w->scratch);
    w->~second_worker();
    free(w);
}

#ifdef KOLVANE_TESTING
bool worker_scratch_is_wiped(const kolvane_context *ctx) {
    return ctx->worker == nullptr || regular_scratch_is_wiped(ctx->worker->scratch);
}
#endif

}  // namespace kolvane

extern "C" {

int kolvane_context_set_workers(kolvane_context *ctx, unsigned workers) {
    if (workers < 1 || workers > 2)
        return kolvane::fail_text(ctx->error, KOLVANE_ERR_SIZE, "Cannot use this number of workers!");
    if (workers == 1) {
        kolvane::stop_worker(ctx);
        return 0;
    }
    if (ctx->worker != nullptr && ctx->worker->pid == getpid()) return 0;
    kolvane::stop_worker(ctx);  // a copy from before a fork()
    return kolvane::start_worker(ctx);
}

unsigned kolvane_context_workers(const kolvane_context *ctx) {
    return ctx->worker != nullptr && ctx->worker->pid == getpid() ? 2 : 1;
}


}  // extern "C"
