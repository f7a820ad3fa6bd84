#pragma once
// The device's built-in RSA test key (512 bits, bit 511 set); a device's configuration may
// name another.
namespace simulator {

inline constexpr const char* kTestModulus =
    "a893c312152410b46cfd77793f6580f71ecb7626f0e72e74c81b978926c52be6"
    "0c8240e786a8c255e6cf949049953c7717031f49477e9ec46bc0fb40569f7623";
inline constexpr const char* kTestPrivateExponent3 =
    "7062820c0e180b22f353a4fb7f9900a4bf324ec4a09a1ef88567ba5b6f2e1d42"
    "f3575bdae9ee7a6da801d0d90a7b78cc3a0491380301a683536918d8cb15613b";
inline constexpr const char* kTestPrivateExponent65537 =
    "85998d58b05e83caaa31fad4a1b4ad0fac5d2d475156b64fa12394e6024ef329"
    "3667d901ee8b7a0e26a5f5f536215f12853c0db864d68ef0da74fb3d297b4289";

} // namespace simulator
