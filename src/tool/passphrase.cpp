#include "passphrase.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli.h"

namespace kolvane::tool {

namespace {

int current_fd = -1, fresh_fd = -1;

// One line from fd, without its line feed, read a byte at a time so that
// nothing after it is taken (a script may give both passphrases on one
// descriptor).  Returns false at a read error or a line too long.
bool read_line(int fd, secret_text *p, bool *too_long) {
    p->length = 0;
    *too_long = false;
    for (;;) {
        char c;
        const ssize_t n = read(fd, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0 || c == '\n') break;
        if (p->length == KOLVANE_PASSPHRASE_LENGTH_MAX) {
            *too_long = true;
            return false;
        }
        p->text[p->length++] = c;
    }
    if (p->length > 0 && p->text[p->length - 1] == '\r') --p->length;
    return true;
}

int from_fd(int fd, secret_text *p) {
    bool too_long;
    if (read_line(fd, p, &too_long)) return status_ok;
    return path_error("--passphrase-fd " + std::to_string(fd),
                      too_long ? "a passphrase longer than " + std::to_string(KOLVANE_PASSPHRASE_LENGTH_MAX) + " bytes"
                               : std::string(strerror(errno)));
}

// The terminal's echo off for the length of a read, back on after it,
// and back on too when a signal ends the program meanwhile (an interrupt
// at the prompt must not leave the shell without echo): the handler puts
// the terminal back and raises the signal again under its old action.
int restore_fd = -1;
termios restore_modes;
constexpr int ending_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction previous[sizeof ending_signals / sizeof ending_signals[0]];

void put_terminal_back(int signal) {
    if (restore_fd >= 0) tcsetattr(restore_fd, TCSAFLUSH, &restore_modes);
    for (size_t i = 0; i < sizeof ending_signals / sizeof ending_signals[0]; ++i)
        if (ending_signals[i] == signal) sigaction(signal, &previous[i], nullptr);
    raise(signal);
}

struct quiet_terminal {
    int fd;
    bool changed = false;
    explicit quiet_terminal(int tty) : fd(tty) {
        termios saved;
        if (tcgetattr(fd, &saved) != 0) return;
        restore_modes = saved;
        restore_fd = fd;
        struct sigaction put_back = {};
        put_back.sa_handler = put_terminal_back;
        sigemptyset(&put_back.sa_mask);
        for (size_t i = 0; i < sizeof ending_signals / sizeof ending_signals[0]; ++i)
            sigaction(ending_signals[i], &put_back, &previous[i]);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        changed = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~quiet_terminal() {
        if (restore_fd < 0) return;
        if (changed) tcsetattr(fd, TCSAFLUSH, &restore_modes);
        restore_fd = -1;
        for (size_t i = 0; i < sizeof ending_signals / sizeof ending_signals[0]; ++i)
            sigaction(ending_signals[i], &previous[i], nullptr);
    }
};

int ask(const std::string &operand, const std::string &prompt, secret_text *p) {
    const int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (tty < 0)
        return path_error(operand, "a passphrase is needed and there is no terminal to ask it at "
                                   "(--passphrase-fd N reads it from a descriptor)");
    bool ok, too_long = false;
    {
        const quiet_terminal quiet(tty);
        ok = write(tty, prompt.data(), prompt.size()) == static_cast<ssize_t>(prompt.size()) &&
             read_line(tty, p, &too_long);
    }
    close(tty);
    if (ok) return status_ok;
    return path_error("/dev/tty", too_long ? "a passphrase longer than " +
                                                 std::to_string(KOLVANE_PASSPHRASE_LENGTH_MAX) + " bytes"
                                           : "cannot read the passphrase");
}

}  // namespace

secret_text::~secret_text() { explicit_bzero(text, sizeof text); }

void set_passphrase_fds(int current, int fresh) {
    current_fd = current;
    fresh_fd = fresh;
}

int current_passphrase(const std::string &operand, secret_text *p) {
    if (current_fd >= 0) return from_fd(current_fd, p);
    return ask(operand, "Passphrase for " + shown(operand) + ": ", p);
}

int new_passphrase(const std::string &operand, bool from_new_fd, secret_text *p) {
    const int fd = from_new_fd && fresh_fd >= 0 ? fresh_fd : current_fd;
    if (fd >= 0) {
        if (const int status = from_fd(fd, p)) return status;
    } else {
        if (const int status = ask(operand, "New passphrase for " + shown(operand) + ": ", p)) return status;
        secret_text again;
        if (const int status = ask(operand, "The same passphrase again: ", &again)) return status;
        if (again.length != p->length || memcmp(again.text, p->text, p->length) != 0)
            return path_error(operand, "the two passphrases differ: nothing written");
    }
    // An empty one would protect nothing while the file says it does.
    if (p->length == 0) return path_error(operand, "an empty passphrase: nothing written");
    return status_ok;
}

elgamal_passphrase parameters_of(const secret_text &p) {
    return {p.text, p.length, KOLVANE_PASSPHRASE_OPSLIMIT, KOLVANE_PASSPHRASE_MEMLIMIT};
}

}  // namespace kolvane::tool
