#pragma once
// Sends a command that carries a password (0x41, 0x42, 0x4B). From firmware 4.3 on, when
// the device's capability reply asks for session mode 1, the command's whole data area is
// enciphered with AES-128 under the key of a secure session made for this one command, right
// after the secure-mode command (0x352) armed the device for it.
class CDeviceCommand;
class CDeviceHandle;
class CDeviceImpl;

// Runs the command on the device object's open handle: 0, 3 or 16. The firmware version is
// the handle descriptor's. The password the command carries does not outlive the call: its
// data area is wiped before it returns, sent or not.
int RunProtectedCommand(CDeviceImpl& device, CDeviceHandle& handle, CDeviceCommand& command);
