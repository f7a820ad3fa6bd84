#pragma once

// The Windows system a test entry plays where Wine has no setting of its own for it.
namespace testsupport {

// Windows 2000 decides its service pack from the registry: TESSARY_WIN2K_SERVICE_PACK (a
// number) writes it into this process's own prefix, before the library reads it. Nothing
// on another system or without the variable.
void SetWin2000ServicePack();

// The system type that TESSARY_EXPECTED_SYSTEM_TYPE names (an entry that makes a system of
// its own says which the library must decide on); 0 without the variable.
int ExpectedSystemType();

} // namespace testsupport
