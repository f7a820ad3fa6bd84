/*
 * Fills a buffer from the test source if one is set, else from RtlGenRandom, else from the
 * CryptoAPI where that export is not found. GenRandom is the one way in and wipes the buffer when
 * the chosen source fails.
 */
#include "platform/Random.h"

#include <wincrypt.h>

#include <utility>

namespace platform {

namespace {

// RtlGenRandom is exported as SystemFunction036 from Windows XP on; older systems have
// only the CryptoAPI generator.
using RtlGenRandomProc = BOOLEAN(WINAPI*)(PVOID buffer, ULONG size);

// The module is not freed, because the returned pointer is kept and used for the life of the
// process.
RtlGenRandomProc FindRtlGenRandom() {
    HMODULE advapi = ::LoadLibraryA("advapi32.dll");
    if (advapi == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<RtlGenRandomProc>(
        reinterpret_cast<void*>(::GetProcAddress(advapi, "SystemFunction036")));
}

bool CryptoApiRandom(void* buffer, DWORD size) {
    HCRYPTPROV provider = 0;
    if (!::CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL,
                                CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
        return false;
    }
    bool filled = ::CryptGenRandom(provider, size, static_cast<BYTE*>(buffer)) != FALSE;
    ::CryptReleaseContext(provider, 0);
    return filled;
}

bool SystemRandom(void* buffer, DWORD size) {
    // Looked up once. The CryptoAPI stands in for a missing export only; a failed RtlGenRandom
    // call is reported, not retried there.
    static const RtlGenRandomProc rtlGenRandom = FindRtlGenRandom();
    if (rtlGenRandom != nullptr) {
        return rtlGenRandom(buffer, size) != FALSE;
    }
    return CryptoApiRandom(buffer, size);
}

RandomSource& TestSource() {
    static RandomSource source;
    return source;
}

} // namespace

bool GenRandom(void* buffer, DWORD size) {
    // Asking for nothing succeeds even with a null buffer, and no source is called.
    if (size == 0) {
        return true;
    }
    if (buffer == nullptr) {
        return false;
    }
    const RandomSource& test = TestSource();
    bool filled = test ? test(buffer, size) : SystemRandom(buffer, size);
    if (!filled) {
        SecureZeroMemory(buffer, size);
    }
    return filled;
}

void SetRandomSourceForTests(RandomSource source) {
    TestSource() = std::move(source);
}

} // namespace platform
