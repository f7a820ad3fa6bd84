#pragma once
// SHA-256, for the salted digest under which the device keeps its password.
#include <array>
#include <cstddef>
#include <cstdint>

namespace simulator {

std::array<uint8_t, 32> Sha256(const uint8_t* data, size_t size);

} // namespace simulator
