// Opening under a fixed key.  Byte 0 chooses the mode and byte 1 the size
// of the pieces fed to the opener.  In the raw mode the rest is the stream
// itself: whatever it is, opening returns 0, KOLVANE_ERR_AUTH or
// KOLVANE_ERR_FORMAT and, short of a stream that authenticates, releases
// nothing.  In the edit mode the rest is a list of edits (two bytes of
// position, one byte to add) of a stream sealed at start-up: an edited
// stream must be refused with nothing released, the stream itself must
// open to its plaintext.
#include <cstring>
#include <vector>

#include "kolvane/elgamal.h"
#include "files.h"

namespace {

elgamal_pubk pub;
elgamal_privk priv;
std::vector<uint8_t> sealed;
const uint8_t plaintext[] = "a sealed message of one chunk";

struct result {
    int status;
    size_t released;
    bool plaintext;  // what was released is the plaintext
};

result open(const uint8_t *data, size_t size, size_t piece) {
    elgamal_opener *o;
    if (elgamal_opener_new(&o, &pub, &priv) != 0) fuzz::violated("the opener");
    static std::vector<uint8_t> out(KOLVANE_OPEN_UPDATE_MAX(256) + KOLVANE_OPEN_FINAL_MAX);
    result r{0, 0, false};
    std::vector<uint8_t> text;
    size_t length = 0;
    for (size_t at = 0; at < size && r.status == 0; at += piece) {
        const size_t n = piece < size - at ? piece : size - at;
        r.status = elgamal_opener_update(o, out.data(), out.size(), &length, data + at, n);
        text.insert(text.end(), out.begin(), out.begin() + static_cast<long>(length));
    }
    if (r.status == 0) {
        r.status = elgamal_opener_final(o, out.data(), out.size(), &length);
        text.insert(text.end(), out.begin(), out.begin() + static_cast<long>(length));
    }
    elgamal_opener_free(o);
    r.released = text.size();
    r.plaintext = text.size() == sizeof plaintext && memcmp(text.data(), plaintext, sizeof plaintext) == 0;
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    elgamal_pubk_init(&pub);
    elgamal_privk_init(&priv);
    gmp_randseed_ui(rand_state, 20261220);
    if (elgamal_keygen(128, &pub, &priv) != 0) fuzz::violated("the fixed key");
    sealed.resize(KOLVANE_SEAL_HEADER_MAX + KOLVANE_SEAL_UPDATE_MAX(sizeof plaintext) + KOLVANE_SEAL_FINAL_MAX);
    elgamal_sealer *s;
    size_t header, body, last;
    if (elgamal_sealer_new(&s, sealed.data(), KOLVANE_SEAL_HEADER_MAX, &header, &pub) != 0 ||
        elgamal_sealer_update(s, sealed.data() + header, sealed.size() - header, &body, plaintext,
                              sizeof plaintext) != 0 ||
        elgamal_sealer_final(s, sealed.data() + header + body, KOLVANE_SEAL_FINAL_MAX, &last) != 0)
        fuzz::violated("the sealed stream");
    elgamal_sealer_free(s);
    sealed.resize(header + body + last);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    const size_t piece = data[1] % 200 + 1;
    if ((data[0] & 1) == 0) {
        const result r = open(data + 2, size - 2, piece);
        fuzz::require(r.status == 0 || r.status == KOLVANE_ERR_AUTH || r.status == KOLVANE_ERR_FORMAT,
                      "opening returns its codes");
        fuzz::require(r.status == 0 || r.released == 0, "a forged one-chunk stream releases nothing");
        return 0;
    }
    std::vector<uint8_t> edited = sealed;
    for (size_t i = 2; i + 3 <= size; i += 3) {
        const size_t at = (static_cast<size_t>(data[i]) << 8 | data[i + 1]) % edited.size();
        edited[at] = static_cast<uint8_t>(edited[at] + data[i + 2]);
    }
    const result r = open(edited.data(), edited.size(), piece);
    if (edited == sealed) {
        fuzz::require(r.status == 0 && r.plaintext, "the sealed stream opens to its plaintext");
    } else {
        fuzz::require(r.status == KOLVANE_ERR_AUTH || r.status == KOLVANE_ERR_FORMAT, "an edit is refused");
        fuzz::require(r.released == 0, "an edited stream releases nothing");
    }
    return 0;
}
