/*
 * Walks a toolhelp snapshot of the system's threads and keeps the ids owned by the calling
 * process.
 */
#pragma once
#include <windows.h>
#include <tlhelp32.h>

#include <set>

// The ids of this process's threads now.
inline std::set<DWORD> ThreadsOfThisProcess() {
    std::set<DWORD> threads;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Thread32First(snapshot, &entry); more;
         more = ::Thread32Next(snapshot, &entry)) {
        // The thread snapshot spans all processes, whatever id it is given.
        if (entry.th32OwnerProcessID == ::GetCurrentProcessId())
            threads.insert(entry.th32ThreadID);
    }
    ::CloseHandle(snapshot);
    return threads;
}
