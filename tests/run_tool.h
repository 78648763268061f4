// The kolvane program run as a real process: its standard input fed from a
// string through a pipe (by a thread, so that input of any length cannot
// block against output), its standard output and standard error captured
// in files, or either of them on a pseudo-terminal.
#ifndef KOLVANE_TESTS_RUN_TOOL_H
#define KOLVANE_TESTS_RUN_TOOL_H

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "file_support.h"

#ifndef KOLVANE_TOOL
#error "KOLVANE_TOOL must name the built kolvane program"
#endif

namespace test {

struct Result {
    int status;  // the exit status, or 128 + the signal
    std::string out, err;
};

struct RunOptions {
    std::string input;         // standard input, through a pipe
    bool out_terminal = false; // standard output on a pseudo-terminal
    bool err_terminal = false; // standard error on a pseudo-terminal
    std::string out_before;    // what the file of standard output holds, opened to append
    std::string out_device;    // standard output opened on this path instead (/dev/full)
};

inline RunOptions with_input(std::string text) {
    RunOptions o;
    o.input = std::move(text);
    return o;
}

namespace detail {

inline void feed(int fd, const std::string &text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) break;  // the program stopped reading
        done += static_cast<size_t>(n);
    }
    close(fd);
}

// Everything the terminal's other side shows until the program closed it.
inline void drain(int fd, std::string *text) {
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;  // EIO once the program's side is closed
        text->append(buf, static_cast<size_t>(n));
    }
    close(fd);
}

// A new pseudo-terminal: the master's descriptor and the slave's path.
inline int open_terminal(std::string *slave) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
    *slave = ptsname(master);
    return master;
}

}  // namespace detail

inline Result run_tool(const std::vector<std::string> &args, const RunOptions &options = {}) {
    const TempDir capture;
    const std::string out = capture.file("out"), err = capture.file("err");
    std::string out_slave, err_slave;
    const int out_master = options.out_terminal ? detail::open_terminal(&out_slave) : -1;
    const int err_master = options.err_terminal ? detail::open_terminal(&err_slave) : -1;
    int in[2];
    if (pipe(in) != 0) return {-1, "", "pipe failed"};
    signal(SIGPIPE, SIG_IGN);
    const pid_t pid = fork();
    if (pid < 0) return {-1, "", "fork failed"};
    if (pid == 0) {
        std::vector<char *> argv{const_cast<char *>("kolvane")};
        for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        const bool out_file = !options.out_terminal && options.out_device.empty();
        const std::string &o_path = options.out_terminal ? out_slave : out_file ? out : options.out_device;
        const std::string &e_path = options.err_terminal ? err_slave : err;
        if (out_file) write_file(out, options.out_before);
        const int o = open(o_path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY, 0600);
        const int e = open(e_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY, 0600);
        if (o < 0 || e < 0 || dup2(in[0], 0) < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
        close(in[0]);
        close(in[1]);
        signal(SIGPIPE, SIG_DFL);
        alarm(120);  // a run that does not end fails with SIGALRM
        execv(KOLVANE_TOOL, argv.data());
        _exit(127);
    }
    close(in[0]);
    std::thread feeder(detail::feed, in[1], std::cref(options.input));
    std::string out_text, err_text;
    std::thread out_reader, err_reader;
    if (out_master >= 0) out_reader = std::thread(detail::drain, out_master, &out_text);
    if (err_master >= 0) err_reader = std::thread(detail::drain, err_master, &err_text);
    int status = 0;
    waitpid(pid, &status, 0);
    feeder.join();
    if (out_reader.joinable()) out_reader.join();
    if (err_reader.joinable()) err_reader.join();
    if (!options.out_terminal) out_text = read_file(out);
    if (!options.err_terminal) err_text = read_file(err);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return {code, out_text, err_text};
}

}  // namespace test

#endif
