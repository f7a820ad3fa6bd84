#include "source/crypto/SecureSession.h"

#include "platform/Random.h"
#include "source/accessmode/AccessModeFactory.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/devices/DeviceImpl.h"
#include "source/base/Logger.h"
#include "source/commands/VendorCommands.h"

#include <cstring>
#include <string>

namespace {

constexpr int kBytes = CSecureSession::kValueBytes;
// The host challenge fills bytes 0 to 62; byte 63 stays 0 and is not compared.
constexpr int kChallengeBytes = 63;

std::string LockName(const CDeviceImpl& device) {
    return std::string(CSecureSession::kLockPrefix) + device.GetSerial();
}

CFirmwareVersion FirmwareOf(const CDeviceImpl& device) {
    return device.Descriptor().GetFirmwareVersion();
}

// A 64-byte value wiped when it goes out of scope.
struct CWipedValue {
    BYTE bytes[kBytes] = {};
    ~CWipedValue() { SecureZeroMemory(bytes, sizeof(bytes)); }
};

} // namespace

CSecureSession::CSecureSession(CDeviceImpl& device)
    : m_device(device), m_lock(LockName(device).c_str()) {
    m_hasHostKey =
        CRSAOps(FirmwareOf(device)).rsaGenerateKeyPair(m_hostModulus, m_hostPrivateExponent);
    if (!m_hasHostKey)
        PKT_ERROR("CSecureSession - no host key: the random generator failed");
}

CSecureSession::~CSecureSession() {
    close();
    if (m_established) {
        // The device did not take the end of the session: the lock must not outlive us.
        m_established = false;
        forgetDevice();
        m_lock.Unlock();
    }
    SecureZeroMemory(m_hostPrivateExponent, sizeof(m_hostPrivateExponent));
    SecureZeroMemory(m_hostModulus, sizeof(m_hostModulus));
}

bool CSecureSession::send(CDeviceHandle& handle, CDeviceCommand& command) {
    return CAccessModeFactory::Instance()->GetTransport(handle)->run(handle, command);
}

bool CSecureSession::open(CDeviceHandle& handle) {
    if (!m_hasHostKey)
        return false;
    // An established session already holds the lock; it runs the exchanges afresh.
    if (!m_established && m_lock.Lock() != 0) {
        PKT_ERROR("CSecureSession::open - the session lock could not be taken");
        return false;
    }
    forgetDevice();
    const CRSAOps rsa(FirmwareOf(m_device));
    m_established = exchangeKeys(handle) && proveDevice(handle, rsa) && proveHost(handle, rsa) &&
                    agreeKey(handle, rsa);
    if (m_established)
        return true;
    forgetDevice();
    if (m_lock.Unlock() != 0) {
        PKT_ERROR("CSecureSession::open - the session lock could not be released");
    }
    return false;
}

bool CSecureSession::openAndRun(CDeviceHandle& handle, CDeviceCommand& command) {
    return open(handle) && send(handle, command);
}

bool CSecureSession::close() {
    if (!m_established)
        return false;
    CDeviceDescriptor descriptor = m_device.Descriptor();
    CDeviceHandle handle(descriptor, true, CDeviceHandle::kReadWrite,
                         CDeviceHandle::kShareReadWrite);
    if (handle.Open(DeviceKind::kDevice, -1) == INVALID_HANDLE_VALUE)
        return false;
    CEndSessionCmd end;
    const bool ended = send(handle, end);
    handle.Close();
    if (!ended)
        return false;
    m_established = false;
    forgetDevice();
    return m_lock.Unlock() == 0;
}

void CSecureSession::forgetDevice() {
    SecureZeroMemory(m_sessionKey, sizeof(m_sessionKey));
    SecureZeroMemory(m_devicePublicKey, sizeof(m_devicePublicKey));
}

// 1: the device's public key out, the host's modulus in. A device key that is not a full
// 512-bit odd modulus is refused before anything computes with it.
bool CSecureSession::exchangeKeys(CDeviceHandle& handle) {
    CGetDeviceKeyCmd deviceKey;
    if (!send(handle, deviceKey))
        return false;
    if (!CRSAOps::rsaIsValidModulus(deviceKey.data())) {
        PKT_ERROR("CSecureSession::open - the device key is no 512-bit odd modulus");
        return false;
    }
    CPutHostKeyCmd hostKey(m_hostModulus);
    if (!send(handle, hostKey))
        return false;
    std::memcpy(m_devicePublicKey, deviceKey.data(), kBytes);
    return true;
}

// 2: the device signs a fresh host challenge; its public-key image must give the challenge
// back in bytes 0 to 62.
bool CSecureSession::proveDevice(CDeviceHandle& handle, const CRSAOps& rsa) {
    CWipedValue challenge;
    if (!platform::GenRandom(challenge.bytes, kChallengeBytes)) {
        PKT_ERROR("CSecureSession::open - no challenge: the random generator failed");
        return false;
    }
    CPutHostChallengeCmd put(challenge.bytes);
    CGetChallengeAnswerCmd answer;
    if (!send(handle, put) || !send(handle, answer))
        return false;
    CWipedValue image;
    return rsa.rsaPublic(answer.data(), m_devicePublicKey, image.bytes) &&
           std::memcmp(image.bytes, challenge.bytes, kChallengeBytes) == 0;
}

// 3: the host signs the device's challenge.
bool CSecureSession::proveHost(CDeviceHandle& handle, const CRSAOps& rsa) {
    CGetDeviceChallengeCmd challenge;
    if (!send(handle, challenge))
        return false;
    CWipedValue signature;
    if (!rsa.rsaPrivate(challenge.data(), m_hostPrivateExponent, m_hostModulus, signature.bytes))
        return false;
    CPutChallengeAnswerCmd answer(signature.bytes);
    return send(handle, answer);
}

// 4: a host secret below 2^511 goes out under the device's key, the device's share comes
// back under the host's; the session key is the device's share XOR the host secret.
bool CSecureSession::agreeKey(CDeviceHandle& handle, const CRSAOps& rsa) {
    CWipedValue secret;
    if (!platform::GenRandom(secret.bytes, kBytes)) {
        PKT_ERROR("CSecureSession::open - no session secret: the random generator failed");
        return false;
    }
    secret.bytes[kBytes - 1] &= 0x7F;
    CWipedValue enciphered;
    if (!rsa.rsaPublic(secret.bytes, m_devicePublicKey, enciphered.bytes))
        return false;
    CPutKeyShareCmd put(enciphered.bytes);
    CGetKeyShareCmd share;
    if (!send(handle, put) || !send(handle, share))
        return false;
    CWipedValue deviceShare;
    bool ok = rsa.rsaPrivate(share.data(), m_hostPrivateExponent, m_hostModulus, deviceShare.bytes);
    SecureZeroMemory(share.data(), kBytes);
    if (!ok)
        return false;
    for (int i = 0; i < kBytes; ++i)
        m_sessionKey[i] = deviceShare.bytes[i] ^ secret.bytes[i];
    return true;
}
