#include "source/api/APIObjects.h"

#include "source/base/ResultCodes.h"
#include "source/accessmode/AccessModeFactory.h"
#include "source/access/CommandTransport.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/base/NamedMutex.h"
#include "source/commands/VendorCommands.h"
#include "source/crypto/SecureSession.h"
#include "source/devices/DeviceImpl.h"

#include <string>

namespace {


} // namespace

int CTwinImpl::getLoginAttempts(int& limit, int& failures) const {
    if (getDevice() == nullptr)
        return result::kFailed;
    CDeviceDescriptor descriptor = getDevice()->Descriptor();
    CDeviceHandle handle(descriptor);
    CCommandTransport* transport = CAccessModeFactory::Instance()->GetTransport(handle);
    CCapabilitiesCmd command;
    if (transport == nullptr || !transport->run(handle, command))
        return result::kFailed;
    limit = static_cast<int>(command.attemptLimit());
    failures = static_cast<int>(command.failedAttempts());
    return result::kOk;
}

CCryptoImpl::CCryptoImpl(CDeviceImpl& device)
    : CAPIBase(kName, &device), m_session(std::make_unique<CSecureSession>(device)),
      m_mutex(std::make_unique<CNamedMutex>((kMutexPrefix + device.GetSerial()).c_str())) {}

CCryptoImpl::~CCryptoImpl() {
    // Members would otherwise go in reverse order of declaration, mutex first; the explicit resets
    // end the session before the mutex is released.
    m_session.reset();
    m_mutex.reset();
}

CAPIBase* CCryptoImpl::clone() const {
    return new CCryptoImpl(*getDevice());
}

bool CCryptoImpl::hasHostKey() const {
    return m_session->hasHostKey();
}

CDirectCommunicationImpl::CDirectCommunicationImpl() : CAPIBase(kName) {}

// Only the base is copied, so the copy keeps the name and device but gets neither handle nor
// session.
CDirectCommunicationImpl::CDirectCommunicationImpl(const CDirectCommunicationImpl& other)
    : CAPIBase(other) {}

CDirectCommunicationImpl::~CDirectCommunicationImpl() {
    if (m_handle)
        m_handle->Close();
}
