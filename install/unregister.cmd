@echo off
rem Removes what register.cmd wrote: the classes of both sufima.dll files and the context-menu handler entry.
rem Usage: unregister.cmd [/machine]   (per user by default; /machine needs administrator rights)
setlocal
set "CLASS_ID={91C53C54-8B0C-4B9A-830E-47CF65F88748}"
set "ROOT=HKCU\Software\Classes"
set "SCOPE=for the current user"
if "%~1"=="" goto arguments_done
if /i "%~1"=="/machine" (
  set "ROOT=HKLM\Software\Classes"
  set "SCOPE=for all users"
  goto arguments_done
)
echo Usage: unregister.cmd [/machine]
exit /b 2
:arguments_done

rem The same views as register.cmd: on 64-bit Windows every reg command names the 64-bit one.
set "VIEW="
if /i "%PROCESSOR_ARCHITECTURE%"=="AMD64" set "VIEW=/reg:64"
if /i "%PROCESSOR_ARCHITECTURE%"=="ARM64" set "VIEW=/reg:64"
if defined PROCESSOR_ARCHITEW6432 set "VIEW=/reg:64"

set "FOUND="
rem register.cmd recorded the topmost key it had to create, if any.
set "CREATED="
call :reg query "%ROOT%\CLSID\%CLASS_ID%" /v CreatedKey %VIEW%
if errorlevel 2 goto failed
if errorlevel 1 goto created_read
call :read_created
if not defined CREATED call :read_created
if not defined CREATED goto failed
:created_read
call :remove "%ROOT%\*\shellex\ContextMenuHandlers\Sufima"
if errorlevel 1 goto failed
call :remove "%ROOT%\CLSID\%CLASS_ID%"
if errorlevel 1 goto failed
if not defined VIEW goto classes_removed
call :remove "%ROOT%\Wow6432Node\CLSID\%CLASS_ID%"
if errorlevel 1 goto failed
:classes_removed
if "%CREATED%"=="*\shellex\ContextMenuHandlers" goto remove_handlers
if "%CREATED%"=="*\shellex" goto remove_handlers
if "%CREATED%"=="*" goto remove_handlers
goto removed
:remove_handlers
call :remove_if_empty "%ROOT%\*\shellex\ContextMenuHandlers"
if errorlevel 1 goto failed
if "%CREATED%"=="*\shellex\ContextMenuHandlers" goto removed
call :remove_if_empty "%ROOT%\*\shellex"
if errorlevel 1 goto failed
if "%CREATED%"=="*\shellex" goto removed
call :remove_if_empty "%ROOT%\*"
if errorlevel 1 goto failed
:removed

if defined FOUND (
  echo Sufima is unregistered %SCOPE%. Restart Explorer to release the loaded DLL.
) else (
  echo Sufima was not registered %SCOPE%.
)
exit /b 0

:failed
echo Sufima: could not change %ROOT%. /machine needs a command prompt run as administrator.
exit /b 1

:remove
call :reg query "%~1" %VIEW%
if errorlevel 2 exit /b 1
if errorlevel 1 exit /b 0
set "FOUND=1"
goto delete_key

:remove_if_empty
call :reg query "%~1" %VIEW%
if errorlevel 2 exit /b 1
if errorlevel 1 exit /b 0
rem Something else may have been put there since; reg query lists the values under the key's own
rem name and each subkey by its full name, so any line but that name means the key is in use.
set "OWN_NAME=%~1"
set "OWN_NAME=%OWN_NAME:HKCU\=HKEY_CURRENT_USER\%"
set "OWN_NAME=%OWN_NAME:HKLM\=HKEY_LOCAL_MACHINE\%"
set "IN_USE="
for /f "delims=" %%L in ('reg query "%~1" %VIEW%') do if /i not "%%L"=="%OWN_NAME%" set "IN_USE=1"
if defined IN_USE exit /b 0
goto delete_key

:delete_key
rem What counts is that the key is gone afterwards, not reg's exit code: one more try when it
rem is still there, then it is a failure (no rights, or the key is held).
call :reg delete "%~1" /f %VIEW%
call :reg query "%~1" %VIEW%
if errorlevel 2 exit /b 1
if errorlevel 1 exit /b 0
call :reg delete "%~1" /f %VIEW%
call :reg query "%~1" %VIEW%
if errorlevel 2 exit /b 1
if errorlevel 1 exit /b 0
exit /b 1

:read_created
for /f "tokens=2,*" %%A in ('reg query "%ROOT%\CLSID\%CLASS_ID%" /v CreatedKey %VIEW% 2^>nul') do if /i "%%A"=="REG_SZ" set "CREATED=%%B"
exit /b 0

:reg
rem reg.exe ends with 0 or 1; anything else (cmd's 9009) means that it did not start, which happens
rem now and then, so once more then; 2 when it did not start either time.
reg %* >nul 2>&1
if not errorlevel 1 exit /b 0
if not errorlevel 2 exit /b 1
reg %* >nul 2>&1
if not errorlevel 1 exit /b 0
if not errorlevel 2 exit /b 1
exit /b 2
