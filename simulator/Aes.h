#pragma once
// AES-128 in ECB mode (each 16-byte block by itself), the cipher of the protected commands,
// through the system's CNG provider. The device's own: nothing here is the host's code.
#include <cstddef>
#include <cstdint>

namespace simulator {

// Deciphers or enciphers the whole blocks of data in place under the 16-byte key; bytes
// after the last whole block stay as they are. False when the provider refuses.
bool AesEcbDecrypt(const uint8_t* key, uint8_t* data, size_t length);
bool AesEcbEncrypt(const uint8_t* key, uint8_t* data, size_t length);

} // namespace simulator
