#pragma once
// The debugger line that every catch handler of the application writes:
// text, file and line, separated by blanks and ended by "\r\n".
void TraceException(const char* text, const char* file, int line);
