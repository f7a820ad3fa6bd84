#include "src/services/Trace.h"

#include <windows.h>

#include <string>

void TraceException(const char* text, const char* file, int line) {
    OutputDebugStringA(text);
    OutputDebugStringA(" ");
    OutputDebugStringA(file);
    OutputDebugStringA(" ");
    OutputDebugStringA(std::to_string(line).c_str());
    OutputDebugStringA("\r\n");
}
