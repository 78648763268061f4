// keygen: a key pair through the library's pair writer, which checks both
// paths before anything is generated and puts the pair in place whole or
// not at all; the private file carries the public key too, for pubkey.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <ctime>
#include <cstdio>

#include "commands.h"
#include "keys.h"
#include "passphrase.h"
#include "progress.h"
#include "streams.h"
#include "tool.h"

namespace kolvane::tool {

namespace {

// The pair writer names the file it failed on in its message, "Cannot
// <verb> file <path>!" or "Cannot create file <path>: it exists!", with
// the path already shown as the messages show it.
int pair_error(int code) {
    std::string path = kolvane_error_message();
    const size_t at = path.find(" file ");
    if (at == std::string::npos) {
        fprintf(stderr, "kolvane: %s\n", library_reason(code).c_str());
        return status_failure;
    }
    path.erase(0, at + 6);
    const std::string exists = ": it exists!";
    if (path.size() >= exists.size() && path.compare(path.size() - exists.size(), exists.size(), exists) == 0)
        path.erase(path.size() - exists.size());
    else if (!path.empty() && path.back() == '!')
        path.pop_back();
    const std::string reason = library_reason(code);
    fprintf(stderr, "kolvane: %s: %s\n", path.c_str(), reason.c_str());
    return status_failure;
}

// The library writes a private key for /dev/stdout in place: it narrows a
// regular file there to 0600 and empties it first.  A file that standard
// output appends to would lose what it held, so one that holds data is
// refused (a shell's "> file" has already emptied its file).
bool standard_output_holds_data() {
    struct stat st;
    return fstat(1, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

}  // namespace

int run_keygen(const command_line &l) {
    const std::string &pub = l.operands[0], &priv = l.operands[1];
    if (is_standard(pub) && is_standard(priv)) return usage_error(l.cmd, "standard output given twice");
    if (is_standard(priv) && isatty(1))
        return path_error("-", "standard output is a terminal: a private key is not written there");
    if (is_standard(priv) && standard_output_holds_data())
        return path_error("-", "standard output is a file that holds data, which the private key would replace");
    // The writer's refusal of existing files refuses standard output too
    // (a pipe, a device): with "-", the other path is checked here, once.
    // A public key for standard output is printed here, after the pair
    // writer put the private file (which carries it) in place, so that a
    // file that standard output appends to keeps what it held.
    const bool standard = is_standard(pub) || is_standard(priv);
    if (standard && !l.force) {
        const std::string &file = is_standard(pub) ? priv : pub;
        struct stat st;
        if (lstat(file.c_str(), &st) == 0) return path_error(file, strerror(EEXIST));
    }
    const bool refuse_existing = !l.force && !standard;
    const unsigned flags = KOLVANE_PAIR_PUBLIC_IN_PRIVATE | (refuse_existing ? KOLVANE_PAIR_NO_REPLACE : 0u);
    const char *pub_path = is_standard(pub) ? priv.c_str() : pub.c_str();
    // The passphrase is asked before anything is generated or opened.
    const bool protect = l.passphrase || l.passphrase_fd >= 0;
    secret_text phrase;
    if (protect)
        if (const int status = new_passphrase(priv, false, &phrase)) return status;
    const elgamal_passphrase parameters = parameters_of(phrase);
    elgamal_keypair_file *f;
    if (const int code = elgamal_keypair_open(&f, pub_path, output_path(priv), flags)) return pair_error(code);
    public_key k;
    private_key x;
    const clock_t start = clock();
    int code;
    {
        const progress shown_progress("Generating a " + std::to_string(l.bits) + "-bit key pair", l.quiet);
        code = elgamal_keygen(l.bits, &k.r, &x.r);
    }
    const elapsed_time t = split_elapsed(static_cast<long>(clock() - start));
    if (code) {
        elgamal_keypair_discard(f);
        return path_error(priv, library_reason(code));
    }
    if (!l.quiet) fprintf(stderr, timing_format, t.seconds, t.hundredths);
    if (const int failed = elgamal_keypair_commit_passphrase(f, &k.r, &x.r, protect ? &parameters : nullptr))
        return pair_error(failed);
    return is_standard(pub) ? print_public_key(k) : status_ok;
}

}  // namespace kolvane::tool

namespace kolvane::tool {

// passphrase: the pair read (the current passphrase asked where there is
// one), then the private file alone written again through the library's
// writer, under the new passphrase or, with --remove, in the clear; the
// file is replaced whole or not at all, and its public part is unchanged.
int run_passphrase(const command_line &l) {
    const std::string &priv = l.operands[0];
    if (is_standard(priv)) return usage_error(l.cmd, "PRIV must be a file, not standard input");
    if (l.remove && l.new_passphrase_fd >= 0) return usage_error(l.cmd, "--remove takes no new passphrase");
    public_key k;
    private_key x;
    if (const int status = read_key_pair(&k, &x, nullptr, priv)) return status;
    secret_text phrase;
    if (!l.remove)
        if (const int status = new_passphrase(priv, true, &phrase)) return status;
    const elgamal_passphrase parameters = parameters_of(phrase);
    if (const int code = kolvane_elgamal_private_file_write(key_context(), &k.r, &x.r, priv.c_str(),
                                                            l.remove ? nullptr : &parameters))
        return path_error(priv, key_reason(code));
    return status_ok;
}

}  // namespace kolvane::tool
