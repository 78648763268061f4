// A 20-byte message sealed against the same message encrypted by the
// 20-byte scheme, plain and with the precomputed table, under a 1027-bit
// key (a 1024-bit request): sealing adds the key derivation and one final
// chunk of the stream cipher to the same key encapsulation.  Under a
// 64-bit request the exponentiations all but vanish, and the difference
// shows sealing's own cost.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "kolvane/elgamal.h"

namespace {

struct Key {
    elgamal_pubk pub;
    elgamal_privk priv;
    elgamal_precomp *table;
    explicit Key(int32_t bits) {
        elgamal_pubk_init(&pub);
        elgamal_privk_init(&priv);
        gmp_randseed_ui(rand_state, 20240521);
        if (elgamal_keygen(bits, &pub, &priv) != 0) std::abort();
        table = elgamal_precomp_new(&pub);
    }
};

// The key of the benchmark's argument, made once per size.
const Key &key(const benchmark::State &state) {
    static const Key large(1024), small(64);
    return state.range(0) == 1024 ? large : small;
}

const uint8_t message[20] = {'P', 'A', 'Y', ' ', '0', '0', '0', '0', '1', '0',
                             '0', ' ', 'T', 'O', ' ', 'A', 'L', 'I', 'C', 'E'};

void BM_Encrypt20(benchmark::State &state) {
    elgamal_enc enc;
    elgamal_enc_init(&enc);
    for (auto _ : state) benchmark::DoNotOptimize(elgamal_encrypt(&key(state).pub, message, &enc));
    elgamal_enc_clear(&enc);
}

void BM_EncryptPrecomp20(benchmark::State &state) {
    elgamal_enc enc;
    elgamal_enc_init(&enc);
    for (auto _ : state) benchmark::DoNotOptimize(elgamal_encrypt_precomp(key(state).table, message, &enc));
    elgamal_enc_clear(&enc);
}

// The whole sealed stream of 20 bytes in memory: header, no chunk from
// the update (the last one waits), the final chunk.
template <bool precomputed>
void BM_Seal20(benchmark::State &state) {
    std::vector<uint8_t> header(KOLVANE_SEAL_HEADER_MAX), out(KOLVANE_SEAL_FINAL_MAX);
    for (auto _ : state) {
        elgamal_sealer *s;
        size_t length;
        const int made =
            precomputed
                ? elgamal_sealer_new_precomp(&s, header.data(), header.size(), &length, key(state).table)
                : elgamal_sealer_new(&s, header.data(), header.size(), &length, &key(state).pub);
        if (made != 0 || elgamal_sealer_update(s, out.data(), out.size(), &length, message, sizeof message) != 0 ||
            elgamal_sealer_final(s, out.data(), out.size(), &length) != 0) {
            state.SkipWithError(kolvane_error_message());
            elgamal_sealer_free(s);
            break;
        }
        elgamal_sealer_free(s);
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(BM_Encrypt20)->Arg(1024)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Seal20<false>)->Name("BM_Seal20")->Arg(1024)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EncryptPrecomp20)->Arg(1024)->Arg(64)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Seal20<true>)->Name("BM_SealPrecomp20")->Arg(1024)->Arg(64)->Unit(benchmark::kMicrosecond);
