// Progress on standard error while a long computation runs: a line that
// grows by a dot every half second, from a thread of its own (the
// computation gives no word of its steps).  Only where standard error is
// a terminal: a file or a pipe gets nothing.
#ifndef KOLVANE_TOOL_PROGRESS_H
#define KOLVANE_TOOL_PROGRESS_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace kolvane::tool {

class progress {
  public:
    // Prints what (without a line feed) and starts the dots; nothing when
    // quiet or when standard error is no terminal.
    progress(const std::string &what, bool quiet);
    // Ends the line.
    ~progress();
    progress(const progress &) = delete;
    progress &operator=(const progress &) = delete;

  private:
    void dots();
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

}  // namespace kolvane::tool

#endif
