#pragma once
// The device keeps its 16-byte password block only as a salted digest.
#include <cstdint>
#include <string>

namespace simulator {

struct PasswordDigest {
    std::string salt;   // hex
    std::string digest; // hex
};

PasswordDigest DigestPassword(const uint8_t block[16]);
bool PasswordMatches(const PasswordDigest& stored, const uint8_t block[16]);

} // namespace simulator
