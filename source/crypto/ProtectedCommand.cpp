#include "source/crypto/ProtectedCommand.h"

#include "source/base/ResultCodes.h"
#include "source/commands/FirmwareThresholds.h"
#include "source/crypto/AES128.h"
#include "source/accessmode/AccessModeFactory.h"
#include "source/access/DeviceDescriptor.h"
#include "source/access/DeviceHandle.h"
#include "source/base/Logger.h"
#include "source/crypto/SecureSession.h"
#include "source/commands/VendorCommands.h"

namespace {

constexpr std::uint32_t kSessionMode = 1;

bool Send(CDeviceHandle& handle, CDeviceCommand& command) {
    return CAccessModeFactory::Instance()->GetTransport(handle)->run(handle, command);
}

int Plain(CDeviceHandle& handle, CDeviceCommand& command) {
    return Send(handle, command) ? result::kOk : result::kFailed;
}

// The command inside a secure session of its own.
int InSession(CDeviceImpl& device, CDeviceHandle& handle, CDeviceCommand& command) {
    CSecureModeCmd secureMode;
    CSecureSession session(device);
    CSecureSessionScope scope(session, handle, secureMode);
    if (!scope.established())
        return result::kNoSecureSession;
    const std::uint32_t length = command.getDataLength();
    if (length % kAESBlockBytes != 0) {
        // A tail outside the whole blocks would leave in the clear.
        PKT_ERROR("RunProtectedCommand - the data is no whole number of cipher blocks");
        return result::kFailed;
    }
    CAES128 aes;
    aes.aesBegin(session.sessionKey());
    if (!aes.aesEncryptBuffer(command.getData(), command.getData(), length))
        return result::kFailed;
    const int result = Plain(handle, command);
    aes.aesEnd();
    return result;
}

int Run(CDeviceImpl& device, CDeviceHandle& handle, CDeviceCommand& command) {
    if (handle.GetDescriptor().GetFirmwareVersion() < kSecureSessionFirmware)
        return Plain(handle, command);
    CCapabilitiesCmd capabilities;
    if (!Send(handle, capabilities))
        return result::kFailed;
    if (capabilities.sessionMode() != kSessionMode)
        return Plain(handle, command);
    return InSession(device, handle, command);
}

} // namespace

int RunProtectedCommand(CDeviceImpl& device, CDeviceHandle& handle, CDeviceCommand& command) {
    // Run's early returns all come back here, so the wipe follows each result code.
    const int result = Run(device, handle, command);
    if (command.getData() != nullptr)
        SecureZeroMemory(command.getData(), command.getCapacity());
    return result;
}
