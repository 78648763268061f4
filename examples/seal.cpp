// Seals a message to a new key pair in memory and opens it again, through
// the C++ interface; a refusal throws kolvane::error (code, message, errno).
#include <cstdio>
#include <kolvane/kolvane.hpp>

int main() {
    kolvane::context ctx;
    const auto keys = kolvane::key_pair::generate(ctx, 1024);
    const std::string_view text = "Meet me at the usual place at ten.";
    const auto sealed = kolvane::seal(ctx, keys.public_key(), std::as_bytes(std::span(text)));
    const auto opened = kolvane::open(ctx, keys, sealed);
    std::printf("%.*s\n", static_cast<int>(opened.size()), reinterpret_cast<const char *>(opened.data()));
}
