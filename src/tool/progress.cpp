/*
 * Prints a label and lets a second thread add dots until the destructor sets done_, wakes that
 * thread and joins it.
 */
#include "progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace kolvane::tool {

progress::progress(const std::string &what, bool quiet) {
    if (quiet || !isatty(2)) return;
    fputs(what.c_str(), stderr);
    thread_ = std::thread(&progress::dots, this);
}

progress::~progress() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        done_ = true;
    }
    wake_.notify_one();
    thread_.join();
    fputs("\n", stderr);
}

void progress::dots() {
    std::unique_lock<std::mutex> hold(lock_);
    // wait_for returns done_, so only a timeout prints: 1.7 seconds give three dots.
    while (!wake_.wait_for(hold, std::chrono::milliseconds(500), [this] { return done_; }))
        fputs(".", stderr);
}

}  // namespace kolvane::tool
