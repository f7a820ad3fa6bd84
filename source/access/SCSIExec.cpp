/*
 * Runs a command object through the platform's Exec and then lets the command judge its own
 * result, a check that a failed transfer skips.
 */
#include "source/access/SCSIExec.h"

#include "source/access/DeviceHandle.h"
#include "source/commands/SCSICommand.h"

bool CSCSIExec::execCommand(HANDLE device, CSCSICommand& command) {
    return Exec(device, command.getCdb(), command.getCdbLength(), command.getData(),
                command.getDataLength(), command.isDataIn() ? 1 : 0, command.getLun()) &&
           command.check();
}

bool CSCSIExec::execOnDevice(CDeviceHandle& handle, CSCSICommand& command) {
    if (handle.IsOpen())
        return execCommand(handle.Get(), command);
    // Only a handle opened here is closed here, so an already open one stays open for the caller.
    handle.Open(0, -1);
    bool ok = handle.IsOpen() && execCommand(handle.Get(), command);
    handle.Close();
    return ok;
}
