#!/usr/bin/env python3
"""Computes, with Python's own integers, the tables of BigNumberTest.cpp and RSATest.cpp.

Run it on the Linux side and paste its output into the tests when a table must change.
Numbers print most significant digit first; the tests turn them into words themselves.
"""
import random

PRIMES = [p for p in range(2, 256) if all(p % q for q in range(2, p))]
assert len(PRIMES) == 54


def hexn(x, words):
    return format(x, "0%dx" % (8 * words))


def fermat(p, rounds=10):
    return all(pow(a, p - 1, p) == 1 for a in PRIMES[:rounds])


def find_prime(start, e):
    c = start | 1
    while True:
        if (e == 0 or (c - 1) % e != 0) and all(c % q for q in PRIMES) and fermat(c):
            return c
        c += 2


class Xorshift:
    """The tests' fixed random stream: xorshift32 words, each emitted least significant byte first."""

    def __init__(self, seed):
        self.x = seed

    def word(self):
        x = self.x
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.x = x
        return x

    def number(self, words):
        return sum(self.word() << (32 * i) for i in range(words))


def keygen(seed, e):
    stream = Xorshift(seed)
    p = find_prime(stream.number(8) | (3 << 254), e)
    q = find_prime(stream.number(8) | (3 << 254), e)
    n = p * q
    phi = (p - 1) * (q - 1)
    t = phi % e
    s = e - pow(t, e - 2, e)
    d = (phi * s + 1) // e
    assert (phi * s + 1) % e == 0 and e * d % phi == 1 and n >> 511 == 1
    return p, q, n, d


def main():
    rng = random.Random(20261219)
    print("// multiplication: a, b (16 words), a * b (32 words)")
    for _ in range(3):
        a, b = rng.getrandbits(512), rng.getrandbits(512)
        print('{"%s", "%s", "%s"},' % (hexn(a, 16), hexn(b, 16), hexn(a * b, 32)))
    a = b = (1 << 512) - 1
    print('{"%s", "%s", "%s"},' % (hexn(a, 16), hexn(b, 16), hexn(a * b, 32)))

    print("// reduction: a (32 words), m (16 words), a mod m")
    for top_clear in (0, 0, 1, 40, 200):
        a = rng.getrandbits(1024)
        m = rng.getrandbits(512 - top_clear) | (1 << (511 - top_clear))
        print('{"%s", "%s", "%s"},' % (hexn(a, 32), hexn(m, 16), hexn(a % m, 16)))
    m = (1 << 511) + 1
    a = m * (m - 1) + m - 1
    print('{"%s", "%s", "%s"},' % (hexn(a, 32), hexn(m, 16), hexn(a % m, 16)))
    # Words 0x7fffffff 80000000 00000000 00000000 by 80000000 00000000 00000001: the
    # estimated quotient word is one too large and the divisor must be added back.
    a = (0x7FFFFFFF << 96) | (0x80000000 << 64)
    m = (0x80000000 << 64) | 1
    print('{"%s", "%s", "%s"},' % (hexn(a, 32), hexn(m, 16), hexn(a % m, 16)))

    print("// Montgomery product over 16 words: a, b, m, a * b * R^-1 mod m")
    for _ in range(3):
        m = rng.getrandbits(512) | (1 << 511) | 1
        a, b = rng.getrandbits(512) % m, rng.getrandbits(512) % m
        r_inv = pow(1 << 512, -1, m)
        print('{"%s", "%s", "%s", "%s"},' % (hexn(a, 16), hexn(b, 16), hexn(m, 16),
                                               hexn(a * b * r_inv % m, 16)))

    print("// R^2 mod m: m (8 and 16 words), R^2 mod m")
    for words in (8, 16):
        m = rng.getrandbits(32 * words) | (1 << (32 * words - 1)) | 1
        print('{%d, "%s", "%s"},' % (words, hexn(m, words), hexn((1 << (64 * words)) % m, words)))

    print("// modular exponentiation: base, exponent, m (16 words), base^exponent mod m")
    for exp_bits in (512, 17, 2, 300):
        m = rng.getrandbits(512) | (1 << 511) | 1
        base = rng.getrandbits(512)
        e = rng.getrandbits(exp_bits) | (1 << (exp_bits - 1))
        print('{"%s", "%s", "%s", "%s"},' % (hexn(base, 16), hexn(e, 16), hexn(m, 16),
                                               hexn(pow(base, e, m), 16)))

    print("// word inverse: t, e, t^(e-2) mod e")
    for t, e in ((65536, 65537), (65535, 65537), (40000, 65537), (2, 3), (1, 3)):
        print("{%du, %du, %du}," % (t, e, pow(t, e - 2, e)))

    print("// division by a word: a (16 words), w, a / w, a mod w")
    for w in (3, 65537, 0xFFFFFFFF):
        a = rng.getrandbits(512)
        print('{"%s", 0x%Xu, "%s", 0x%Xu},' % (hexn(a, 16), w, hexn(a // w, 16), a % w))

    print("// byte conversion: number, its 64 bytes least significant first")
    x = rng.getrandbits(512)
    print('"%s",\n"%s"' % (hexn(x, 16), x.to_bytes(64, "little").hex()))

    print("// primality: 8-word numbers, Fermat result")
    p = find_prime(rng.getrandbits(256) | (3 << 254), 0)
    q = find_prime(rng.getrandbits(256) | (3 << 254), 0)
    for x in (p, q, p + 2 if not fermat(p + 2) else p + 4):
        print('{"%s", %d},' % (hexn(x, 8), 1 if fermat(x) else 0))
    r = find_prime(rng.getrandbits(128) | (1 << 127), 0)
    s = find_prime(rng.getrandbits(128) | (1 << 127), 0)
    print('{"%s", %d},' % (hexn(r * s, 8), 1 if fermat(r * s) else 0))

    print("// prime search: start (8 words), e, expected prime")
    start = rng.getrandbits(256) | (3 << 254)
    print('{"%s", 0u, "%s"},' % (hexn(start, 8), hexn(find_prime(start, 0), 8)))
    # A start whose next prime is 1 modulo 3: it must be skipped.
    while True:
        start = rng.getrandbits(256) | (3 << 254) | 1
        first = find_prime(start, 0)
        if first % 3 == 1:
            break
    print('{"%s", 3u, "%s"},' % (hexn(first, 8), hexn(find_prime(first, 3), 8)))
    # A prime that is 1 modulo 65537, found among numbers of that form.
    k = rng.getrandbits(230) | (1 << 229)
    while True:
        c = 1 + 2 * k * 65537
        if fermat(c) and all(c % q for q in PRIMES):
            break
        k += 1
    print('{"%s", 65537u, "%s"},' % (hexn(c, 8), hexn(find_prime(c, 65537), 8)))
    # An even start: the search begins at the next odd value.
    print('{"%s", 65537u, "%s"},' % (hexn(p - 1, 8), hexn(find_prime(p - 1, 65537), 8)))
    # A start on a prime that is not 1 modulo e: the search returns it.
    print('{"%s", 65537u, "%s"},' % (hexn(q, 8), hexn(find_prime(q, 65537), 8)))

    print("// key generation from the xorshift32 stream: seed, e, P, Q, N, D")
    for seed, e in ((0x1234567, 3), (0x2468ACE, 65537)):
        p, q, n, d = keygen(seed, e)
        print('{0x%Xu, %du, "%s",\n "%s",\n "%s",\n "%s"},' % (seed, e, hexn(p, 8), hexn(q, 8),
                                                                hexn(n, 16), hexn(d, 16)))

    print("// RSA with a fixed key: N, D, e, message, message^e mod N")
    p, q, n, d = keygen(0x13579BD, 65537)
    msg = rng.getrandbits(512) % n
    print('"%s",\n"%s",\n"%s",\n"%s"' % (hexn(n, 16), hexn(d, 16), hexn(msg, 16),
                                         hexn(pow(msg, 65537, n), 16)))
    print("// and message^D mod N, message^3 mod N")
    print('"%s",\n"%s"' % (hexn(pow(msg, d, n), 16), hexn(pow(msg, 3, n), 16)))
    print("// (2^512 - 1)^3 mod N")
    print('"%s"' % hexn(pow((1 << 512) - 1, 3, n), 16))


main()
