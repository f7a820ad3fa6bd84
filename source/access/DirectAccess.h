#pragma once

// Whether the library may send commands to devices directly: always on Windows 98 SE and
// Me; elsewhere when drive C: opens as a raw volume for reading and writing, or else the
// access server can be created. Decided once per process by the first call.
bool IsDirectAccessAvailable();
