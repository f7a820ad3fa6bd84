#pragma once
// The API objects a device offers besides the deposit and cookie ones.
#include "source/apibase/APIRegistry.h"

#include <memory>

class CDeviceHandle;
class CNamedMutex;
class CSecureSession;

// "Twin API": the wrong-password counts.
class CTwinImpl : public CAPIBase {
public:
    static constexpr const char* kName = "Twin API";
    CTwinImpl() : CAPIBase(kName) {}
    CAPIBase* clone() const override { return new CTwinImpl(*this); }

    // The capability command on the attached device: 0 with the device's limit of wrong
    // passwords and the wrong passwords so far; 3 (outs untouched) when it fails.
    int getLoginAttempts(int& limit, int& failures) const;
};

// "Crypto API": the device's cross-process crypto mutex and a secure session of its own.
class CCryptoImpl : public CAPIBase {
public:
    static constexpr const char* kName = "Crypto API";
    static constexpr const char* kMutexPrefix = "__SAV_NNV_ECJSKP_SBYR_PZMO__";

    // Creates the mutex named after the device's serial and the session, which makes a host
    // key pair.
    explicit CCryptoImpl(CDeviceImpl& device);
    ~CCryptoImpl() override;
    CCryptoImpl(const CCryptoImpl&) = delete;
    CCryptoImpl& operator=(const CCryptoImpl&) = delete;
    // A new object for the same device: a mutex of the same name and a new session.
    CAPIBase* clone() const override;

    // False when the session has no host key pair (the system gave no random bytes).
    bool hasHostKey() const;

private:
    std::unique_ptr<CSecureSession> m_session;
    std::unique_ptr<CNamedMutex> m_mutex;
};

// "Advanced API" and "CD API": names a client may ask for, with no operations.
class CAdvancedImpl : public CAPIBase {
public:
    static constexpr const char* kName = "Advanced API";
    CAdvancedImpl() : CAPIBase(kName) {}
    CAPIBase* clone() const override { return new CAdvancedImpl(*this); }
};

class CCDImpl : public CAPIBase {
public:
    static constexpr const char* kName = "CD API";
    CCDImpl() : CAPIBase(kName) {}
    CAPIBase* clone() const override { return new CCDImpl(*this); }
};

// "Direct Communication API": room for a device handle and a session of its own, both
// absent when built; a copy starts without them.
class CDirectCommunicationImpl : public CAPIBase {
public:
    static constexpr const char* kName = "Direct Communication API";
    CDirectCommunicationImpl();
    CDirectCommunicationImpl(const CDirectCommunicationImpl& other);
    ~CDirectCommunicationImpl() override;
    CDirectCommunicationImpl& operator=(const CDirectCommunicationImpl&) = delete;
    CAPIBase* clone() const override { return new CDirectCommunicationImpl(*this); }

private:
    std::unique_ptr<CDeviceHandle> m_handle;
    std::unique_ptr<CSecureSession> m_session;
};

// Names of the API objects that come with the deposit operations and the hidden area.
inline constexpr const char* kDepositApiName = "Deposit API";
inline constexpr const char* kDepositExtensionApiName = "Deposit Extension API";
inline constexpr const char* kCookieApiName = "Cookie API";
