#pragma once

class CDeviceHandle;
class CDeviceCommand;
class CSCSIExec;

// Carries one vendor command to a device.
class CCommandTransport {
public:
    virtual ~CCommandTransport() = default;
    virtual bool exec(CDeviceHandle& handle, CDeviceCommand& command) = 0;

    // exec on the handle; a closed handle is opened on its kind-0 path for the call and
    // closed again afterwards.
    bool run(CDeviceHandle& handle, CDeviceCommand& command);
};

// As a 14-byte vendor command block through a SCSI executor.
class CSCSICommandTransport : public CCommandTransport {
public:
    // Over the given executor; none: the executor of the running system.
    explicit CSCSICommandTransport(CSCSIExec* executor = nullptr) : m_executor(executor) {}
    bool exec(CDeviceHandle& handle, CDeviceCommand& command) override;

private:
    CSCSIExec* m_executor;
};

// Fails every command.
class CNullTransport : public CCommandTransport {
public:
    bool exec(CDeviceHandle& handle, CDeviceCommand& command) override;
};
