// Prints the median of repeated runs for AES-128 throughput, RSA-512 key generation and one
// 512-bit modular exponentiation.
#include "platform/Random.h"
#include "source/crypto/AES128.h"
#include "source/crypto/BigNumber.h"
#include "source/crypto/RSA.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Median wall time of runs calls, in seconds.
double MedianSeconds(int runs, const std::function<void()>& call) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        Clock::time_point start = Clock::now();
        call();
        times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    // Needs at least one run. With 21 runs this is index 10, the eleventh of the sorted times; an
    // even count would give the upper of the two middle ones.
    return times[times.size() / 2];
}

bool AesThroughput() {
    const DWORD size = 1 << 20;
    std::vector<BYTE> buffer(size, 0x3C);
    BYTE key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                    0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
    const int runs = 21;
    bool ok = true;
    // The key setup is timed too. The buffer is encrypted in place, so each run works on the
    // output of the one before.
    double seconds = MedianSeconds(runs, [&] {
        CAES128 aes(key);
        ok = aes.aesEncryptBuffer(buffer.data(), buffer.data(), size) && ok;
    });
    std::printf("AES-128 ECB encryption, 1 MiB buffer: %.1f MB/s (median of %d runs)\n",
                size / seconds / 1e6, runs);
    return ok;
}

bool KeyGeneration(const char* firmware) {
    const CRSAOps ops{CFirmwareVersion(firmware)};
    const int runs = 15;
    bool ok = true;
    // The 64 bytes of each array are the 512 bits of the key; ops is built once, outside the
    // timing.
    double seconds = MedianSeconds(runs, [&] {
        BYTE modulus[64], privateExponent[64];
        ok = ops.rsaGenerateKeyPair(modulus, privateExponent) && ok;
    });
    std::printf("RSA-512 key generation, e = %lu: %.1f ms (median of %d runs)\n",
                static_cast<unsigned long>(ops.rsaPublicExponent()), seconds * 1e3, runs);
    return ok;
}

bool ModularExponentiation() {
    DWORD base[16], modulus[16], exponent[16], r2[16], result[16];
    if (!bnRandomFill(base, 16) || !bnRandomFill(modulus, 16) || !bnRandomFill(exponent, 16)) {
        return false;
    }
    // Montgomery reduction needs an odd modulus, since its lowest word must have an inverse modulo
    // 2^32. The top bits give modulus and exponent their full 512 bits, so the work does not
    // depend on a short random value.
    modulus[0] |= 1;
    modulus[15] |= 0x80000000u;
    exponent[15] |= 0x80000000u;
    // Both constants derive from the modulus, so they are computed after its bits are set and
    // outside the timed call.
    bnMontR2(16, modulus, r2);
    const DWORD constant = bnMontInverse(modulus[0]);
    const int runs = 101;
    double seconds = MedianSeconds(
        runs, [&] { bnModExp(base, modulus, r2, 16, exponent, 16, result, constant); });
    std::printf("512-bit modular exponentiation, 512-bit exponent: %.1f us (median of %d runs)\n",
                seconds * 1e6, runs);
    return true;
}

} // namespace

int main() {
    bool ok = AesThroughput();
    // The call stands before &&, so each measurement runs even when an earlier one failed.
    ok = KeyGeneration("4.3") && ok;
    ok = KeyGeneration("3.0") && ok;
    ok = ModularExponentiation() && ok;
    if (!ok) {
        std::printf("a step failed (no key set up, or the system's random generator failed)\n");
        return 1;
    }
    return 0;
}
