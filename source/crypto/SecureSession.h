#pragma once
// The secure session with one device. Host and device prove to each other that they hold
// their RSA private keys (a challenge and its signed answer, both ways), then agree on a
// 64-byte session key whose first 16 bytes key AES-128 for the payload of the one protected
// command that follows. A system-wide mutex per device serial keeps sessions with one
// device apart, across processes, from a successful open to a successful close.
#include "source/base/NamedMutex.h"
#include "source/crypto/RSA.h"

#include <windows.h>

class CDeviceCommand;
class CDeviceHandle;
class CDeviceImpl;

class CSecureSession {
public:
    static constexpr const char* kLockPrefix = "__PKT_SDK_SECURE_SESSION_LOCK__";
    static constexpr int kValueBytes = kRSABytes;

    // For the device object (not owned; it outlives the session), whose descriptor gives
    // the serial, the firmware version and the paths. Generates the host key pair; when the
    // system's random generator fails there is none, and the session never opens.
    explicit CSecureSession(CDeviceImpl& device);
    // Closes the session; when the device refuses that, the lock is released all the same.
    ~CSecureSession();
    CSecureSession(const CSecureSession&) = delete;
    CSecureSession& operator=(const CSecureSession&) = delete;

    // Takes the lock (waiting without limit) and runs the four exchanges on the handle. True
    // when all succeeded; the session then keeps the lock until it is closed.
    bool open(CDeviceHandle& handle);
    // open, then the command on the same handle; true only when both succeeded. A failing
    // command leaves the session established.
    bool openAndRun(CDeviceHandle& handle, CDeviceCommand& command);
    // Ends an established session with 0x109 on a handle of its own, forgets the keys and
    // releases the lock. False when not established, or when the device could not be
    // reached; the session then stays established.
    bool close();

    bool isEstablished() const { return m_established; }
    // False when no host key pair could be made: the session can never open.
    bool hasHostKey() const { return m_hasHostKey; }
    // The 64-byte session key while established, otherwise null.
    const BYTE* sessionKey() const { return m_established ? m_sessionKey : nullptr; }

private:
    bool send(CDeviceHandle& handle, CDeviceCommand& command);
    bool exchangeKeys(CDeviceHandle& handle);
    bool proveDevice(CDeviceHandle& handle, const CRSAOps& rsa);
    bool proveHost(CDeviceHandle& handle, const CRSAOps& rsa);
    bool agreeKey(CDeviceHandle& handle, const CRSAOps& rsa);
    // Wipes the session key and the device key.
    void forgetDevice();

    CDeviceImpl& m_device;
    bool m_established = false;
    CNamedMutex m_lock;
    BYTE m_devicePublicKey[kValueBytes] = {};
    BYTE m_hostModulus[kValueBytes] = {};
    BYTE m_hostPrivateExponent[kValueBytes] = {};
    BYTE m_sessionKey[kValueBytes] = {};
    bool m_hasHostKey = false;
};

// Opens a session and runs one command in it (the secure-mode command) for the length of a
// scope, and closes the session when the scope ends, also when an exception passes.
class CSecureSessionScope {
public:
    CSecureSessionScope(CSecureSession& session, CDeviceHandle& handle, CDeviceCommand& command)
        : m_session(session), m_ran(session.openAndRun(handle, command)) {}
    ~CSecureSessionScope() { m_session.close(); }
    CSecureSessionScope(const CSecureSessionScope&) = delete;
    CSecureSessionScope& operator=(const CSecureSessionScope&) = delete;

    // True only when the session opened and the scope's command succeeded in it: without
    // the secure-mode command the device would not accept the protected payload.
    bool established() const { return m_ran && m_session.isEstablished(); }

private:
    CSecureSession& m_session;
    bool m_ran;
};
