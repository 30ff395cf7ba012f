@echo off
rem Registers sufima.dll from the x64 and x86 folders beside this script as a context-menu handler for all files.
rem Usage: register.cmd [/machine]   (per user by default; /machine writes HKLM and needs administrator rights)
rem On 64-bit Windows x64\sufima.dll serves Explorer and 64-bit programs, x86\sufima.dll the Open and Save
rem dialogs of 32-bit programs, each in its own registry view; on 32-bit Windows x86\sufima.dll alone.
rem A path is only ever used inside quotes, where "&", "^", "(", ")" and ";" in a folder's name are
rem text, never part of a command; delayed expansion stays off so that "!" is text too. Values go to
rem :write_class in variables: CALL would expand "%" in its arguments once more and double every "^".
setlocal DisableDelayedExpansion
set "CLASS_ID={91C53C54-8B0C-4B9A-830E-47CF65F88748}"
set "DLL64=%~dp0x64\sufima.dll"
set "DLL32=%~dp0x86\sufima.dll"
set "ROOT=HKCU\Software\Classes"
set "SCOPE=for the current user"
if "%~1"=="" goto arguments_done
if /i "%~1"=="/machine" (
  set "ROOT=HKLM\Software\Classes"
  set "SCOPE=for all users"
  goto arguments_done
)
echo Usage: register.cmd [/machine]
exit /b 2
:arguments_done

rem A 32-bit prompt on 64-bit Windows says x86 and names the machine in PROCESSOR_ARCHITEW6432. Every
rem reg command then names the 64-bit view, whichever prompt runs the script.
set "VIEW="
if /i "%PROCESSOR_ARCHITECTURE%"=="AMD64" set "VIEW=/reg:64"
if /i "%PROCESSOR_ARCHITECTURE%"=="ARM64" set "VIEW=/reg:64"
if defined PROCESSOR_ARCHITEW6432 set "VIEW=/reg:64"
rem The 32-bit class is written where Windows keeps the 32-bit view of the classes; going through
rem /reg:32 instead would overwrite the 64-bit per-user class under Wine.
set "CLASS_KEY=%ROOT%\CLSID\%CLASS_ID%"
set "CLASS_KEY_32=%ROOT%\Wow6432Node\CLSID\%CLASS_ID%"

if not exist "%DLL32%" goto dll_missing
if not defined VIEW goto dlls_found
if exist "%DLL64%" goto dlls_found
:dll_missing
echo Sufima: "%DLL32%" or "%DLL64%" not found; keep register.cmd beside the x64 and x86 folders.
exit /b 1
:dlls_found

rem The topmost key of *\shellex\ContextMenuHandlers that this run creates is recorded in the
rem class key, so that unregister.cmd removes it (when empty) and never a key it found.
set "CREATED="
reg query "%ROOT%\*\shellex\ContextMenuHandlers" %VIEW% >nul 2>&1
if errorlevel 1 set "CREATED=*\shellex\ContextMenuHandlers"
reg query "%ROOT%\*\shellex" %VIEW% >nul 2>&1
if errorlevel 1 set "CREATED=*\shellex"
reg query "%ROOT%\*" %VIEW% >nul 2>&1
if errorlevel 1 set "CREATED=*"
reg query "%CLASS_KEY%" /v CreatedKey %VIEW% >nul 2>&1
if not errorlevel 1 set "CREATED="

if not defined VIEW goto register_32_only
set "KEY=%CLASS_KEY%"
set "DLL=%DLL64%"
call :write_class
if errorlevel 1 goto failed
set "KEY=%CLASS_KEY_32%"
set "DLL=%DLL32%"
call :write_class
if errorlevel 1 goto failed
goto classes_written
:register_32_only
set "KEY=%CLASS_KEY%"
set "DLL=%DLL32%"
call :write_class
if errorlevel 1 goto failed
:classes_written
if not defined CREATED goto record_done
reg add "%CLASS_KEY%" /v CreatedKey /d "%CREATED%" /f %VIEW% >nul 2>&1
if errorlevel 1 goto failed
:record_done
reg add "%ROOT%\*\shellex\ContextMenuHandlers\Sufima" /ve /d "%CLASS_ID%" /f %VIEW% >nul 2>&1
if errorlevel 1 goto failed

echo Sufima is registered %SCOPE%:
if defined VIEW echo   64-bit programs: "%DLL64%"
echo   32-bit programs: "%DLL32%"
echo Restart Explorer to see the new item in the context menu of files (Windows 11: "Show more options").
exit /b 0

:failed
echo Sufima: could not write %ROOT%. /machine needs a command prompt run as administrator.
exit /b 1

:write_class
rem KEY and DLL name the class key and the DLL it serves.
reg add "%KEY%" /ve /d "Sufima" /f %VIEW% >nul 2>&1
if errorlevel 1 exit /b 1
reg add "%KEY%\InprocServer32" /ve /d "%DLL%" /f %VIEW% >nul 2>&1
if errorlevel 1 exit /b 1
reg add "%KEY%\InprocServer32" /v ThreadingModel /d Apartment /f %VIEW% >nul 2>&1
if errorlevel 1 exit /b 1
exit /b 0
