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

// The terminal's echo off for the length of a read, back on after it.
struct quiet_terminal {
    int fd;
    termios saved{};
    bool changed = false;
    explicit quiet_terminal(int tty) : fd(tty) {
        if (tcgetattr(fd, &saved) != 0) return;
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        quiet.c_lflag |= ECHONL;
        changed = tcsetattr(fd, TCSAFLUSH, &quiet) == 0;
    }
    ~quiet_terminal() {
        if (changed) tcsetattr(fd, TCSAFLUSH, &saved);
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
