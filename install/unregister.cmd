@echo off
rem Removes what register.cmd wrote: the classes of both sufima.dll files and the context-menu handler entry.
rem Usage: unregister.cmd [/allusers]   (per user by default; /allusers needs administrator rights;
rem /machine, its earlier name, does the same)
rem Stored in code page 932, as register.cmd is.
setlocal DisableDelayedExpansion
rem A double-click (Explorer's cmd.exe /c ""<full path>" ") waits for a key at the end, as in register.cmd.
set "PAUSE_AT_END="
if not "%~1"=="" goto launch_checked
if not defined CMDCMDLINE goto launch_checked
set "LAUNCH=%CMDCMDLINE:"=%"
if not defined LAUNCH goto launch_checked
if /i "%LAUNCH:*/c =%"=="%~f0 " set "PAUSE_AT_END=1"
:launch_checked
set "CLASS_ID={91C53C54-8B0C-4B9A-830E-47CF65F88748}"
set "ROOT=HKCU\Software\Classes"
set "SCOPE=このユーザー"
if "%~1"=="" goto arguments_done
if /i "%~1"=="/allusers" goto all_users
if /i "%~1"=="/machine" goto all_users
rem /? asks for the usage; anything else is named, inside quotes, before it.
if "%~1"=="/?" goto usage
echo 不明なオプションです: "%~1"
set "STATUS=2"
goto usage_text
:usage
set "STATUS=0"
:usage_text
echo 使い方: unregister.cmd [/allusers]
echo   /allusers を付けると、このコンピューターのすべてのユーザーの登録を解除します
echo   (管理者として実行したコマンド プロンプトから)。
goto done
:all_users
set "ROOT=HKLM\Software\Classes"
set "SCOPE=このコンピューターのすべてのユーザー"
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

if not defined FOUND goto not_registered
rem New menus no longer offer the item at once; a DLL that Explorer has loaded stays in use until it
rem lets it go, and Windows does not delete a file in use.
echo %SCOPE%の Sufima の登録を解除しました。
echo フォルダーを削除できないときは、サインアウトしてから削除してください。
set "STATUS=0"
goto done
:not_registered
echo %SCOPE%の Sufima は登録されていません。何も変更していません。
set "STATUS=0"
goto done

:failed
echo Sufima: %ROOT% を変更できませんでした。
rem Only an all-users run can be helped by administrator rights.
if /i "%ROOT:~0,4%"=="HKLM" echo /allusers には、管理者として実行したコマンド プロンプトが必要です。
set "STATUS=1"
goto done

:done
if defined PAUSE_AT_END (
  echo.
  echo 何かキーを押すと、このウィンドウを閉じます。
  pause >nul
)
exit /b %STATUS%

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
