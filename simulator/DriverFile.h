#pragma once
// The Windows 98 storage driver's file in the system folder: a copy of the template DLL built
// with the simulator, its fixed file and product version set to the configured one.
#include <string>

namespace simulator {

// Writes the file (when its content differs); false when the template or the folder is
// missing or the version is not four numbers.
bool WriteDriverFile(const std::string& version);
// The template's path as the program sees it.
std::string DriverTemplatePath();

} // namespace simulator
