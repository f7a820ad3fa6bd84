@echo off
rem Windows 98 first edition for one process, the program and its arguments given: Wine
rem reports the version of the 9x key when the program has no Version setting of its own and
rem the NT key names no version. Run only in a prefix of the test's own (TESSARY_OWN_PREFIX=1).
reg add "HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion" /v VersionNumber /d 4.10.1998 /f >nul
reg add "HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion" /v SubVersionNumber /d " " /f >nul
reg delete "HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion" /v CurrentVersion /f >nul
reg delete "HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion" /v CurrentBuildNumber /f >nul
%*
exit /b %errorlevel%
