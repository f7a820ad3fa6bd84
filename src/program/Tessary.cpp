// Tessary.exe: the one application object and the program's entry.
#include "framework/CWinApp.h"
#include "src/program/MainApp.h"

#include <windows.h>

CMainApp theApp;

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return AfxWinMain();
}
