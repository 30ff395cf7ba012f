@echo off
rem Registers sufima.dll, the file beside this script, as a context-menu handler for all files.
rem Usage: register.cmd [/machine]   (per user by default; /machine writes HKLM and needs administrator rights)
setlocal
set "CLASS_ID={91C53C54-8B0C-4B9A-830E-47CF65F88748}"
set "DLL=%~dp0sufima.dll"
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

if exist "%DLL%" goto dll_found
echo Sufima: "%DLL%" not found; keep register.cmd beside sufima.dll.
exit /b 1
:dll_found

rem The topmost key of *\shellex\ContextMenuHandlers that this run creates is recorded in the
rem class key, so that unregister.cmd removes it (when empty) and never a key it found.
set "CREATED="
reg query "%ROOT%\*\shellex\ContextMenuHandlers" >nul 2>&1
if errorlevel 1 set "CREATED=*\shellex\ContextMenuHandlers"
reg query "%ROOT%\*\shellex" >nul 2>&1
if errorlevel 1 set "CREATED=*\shellex"
reg query "%ROOT%\*" >nul 2>&1
if errorlevel 1 set "CREATED=*"
reg query "%ROOT%\CLSID\%CLASS_ID%" /v CreatedKey >nul 2>&1
if not errorlevel 1 set "CREATED="

reg add "%ROOT%\CLSID\%CLASS_ID%" /ve /d "Sufima" /f >nul 2>&1
if errorlevel 1 goto failed
if not defined CREATED goto record_done
reg add "%ROOT%\CLSID\%CLASS_ID%" /v CreatedKey /d "%CREATED%" /f >nul 2>&1
if errorlevel 1 goto failed
:record_done
reg add "%ROOT%\CLSID\%CLASS_ID%\InprocServer32" /ve /d "%DLL%" /f >nul 2>&1
if errorlevel 1 goto failed
reg add "%ROOT%\CLSID\%CLASS_ID%\InprocServer32" /v ThreadingModel /d Apartment /f >nul 2>&1
if errorlevel 1 goto failed
reg add "%ROOT%\*\shellex\ContextMenuHandlers\Sufima" /ve /d "%CLASS_ID%" /f >nul 2>&1
if errorlevel 1 goto failed

echo Sufima is registered %SCOPE%: %DLL%
echo Restart Explorer to see the new item in the context menu of files (Windows 11: "Show more options").
exit /b 0

:failed
echo Sufima: could not write %ROOT%. /machine needs a command prompt run as administrator.
exit /b 1
