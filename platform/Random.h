#pragma once
// Random bytes from the system's cryptographically secure generator. Keys, challenges and
// session secrets are made only from these; when the generator fails, the caller makes
// nothing from anything weaker and reports the failure.
#include <windows.h>

#include <functional>

namespace platform {

// Fills size bytes; false when the system's generator failed (the buffer is then zeroed).
[[nodiscard]] bool GenRandom(void* buffer, DWORD size);

// Tests replace the generator with a stream of their own; an empty source restores the
// system's generator. Set it while no other thread draws random bytes.
using RandomSource = std::function<bool(void* buffer, DWORD size)>;
void SetRandomSourceForTests(RandomSource source);

} // namespace platform
