/*
 * Sends a command through the transport's exec, opening a closed handle just for that call. A
 * handle that arrives open stays open, so a caller can send several commands over one opening.
 */
#include "source/access/CommandTransport.h"

#include "source/commands/DeviceCommand.h"
#include "source/access/DeviceHandle.h"
#include "source/access/OSPlatform.h"
#include "source/commands/SCSICommand.h"
#include "source/access/SCSIExec.h"

bool CCommandTransport::run(CDeviceHandle& handle, CDeviceCommand& command) {
    if (handle.IsOpen())
        return exec(handle, command);
    handle.Open(0, -1);
    bool ok = handle.IsOpen() && exec(handle, command);
    // Reached after a failed open or a failed command too, so the handle leaves as closed as it
    // came.
    handle.Close();
    return ok;
}

bool CSCSICommandTransport::exec(CDeviceHandle& handle, CDeviceCommand& command) {
    CSCSIExec* executor =
        m_executor != nullptr ? m_executor : COSPlatform::Instance()->GetSCSIExecutor();
    if (executor == nullptr)
        return false;
    CVendorSCSICommand block(command);
    return executor->execCommand(handle.Get(), block);
}

bool CNullTransport::exec(CDeviceHandle&, CDeviceCommand&) {
    return false;
}
