@echo off
rem Registers sufima.dll from the x64 (or arm64) and x86 folders beside this script as a context-menu handler
rem for all files.
rem Usage: register.cmd [/allusers]   (per user by default; /allusers writes HKLM and needs administrator
rem rights; /machine, its earlier name, does the same)
rem On x64 Windows x64\sufima.dll serves Explorer and 64-bit programs, on ARM64 Windows arm64\sufima.dll
rem serves Explorer, and x86\sufima.dll the Open and Save dialogs of 32-bit programs, each in its own
rem registry view; on 32-bit Windows x86\sufima.dll alone.
rem A path is only ever used inside quotes, where "&", "^", "(", ")" and ";" in a folder's name are
rem text, never part of a command; delayed expansion stays off so that "!" is text too. Values go to
rem :write_class in variables: CALL would expand "%" in its arguments once more and double every "^".
rem Stored in code page 932, as a Japanese console reads it; no text holds a character whose second
rem byte is "|", which a console of another code page would take for a pipe.
setlocal DisableDelayedExpansion
rem Explorer starts a script as: cmd.exe /c ""<its full path>" " with no arguments. That window
rem closes at the end, so the result waits for a key; from a prompt or another script it does not.
rem The quotes are taken out first, so that the folder's name stays inside the comparison's quotes.
set "PAUSE_AT_END="
if not "%~1"=="" goto launch_checked
if not defined CMDCMDLINE goto launch_checked
set "LAUNCH=%CMDCMDLINE:"=%"
if not defined LAUNCH goto launch_checked
if /i "%LAUNCH:*/c =%"=="%~f0 " set "PAUSE_AT_END=1"
:launch_checked
set "CLASS_ID={91C53C54-8B0C-4B9A-830E-47CF65F88748}"
set "DLL64=%~dp0x64\sufima.dll"
set "DLL32=%~dp0x86\sufima.dll"
set "ROOT=HKCU\Software\Classes"
set "SCOPE=このユーザー"
if "%~1"=="" goto arguments_done
if /i "%~1"=="/allusers" goto all_users
if /i "%~1"=="/machine" goto all_users
echo 使い方: register.cmd [/allusers]
echo   /allusers を付けると、このコンピューターのすべてのユーザーに登録します
echo   （管理者として実行したコマンド プロンプトから）。
set "STATUS=2"
goto done
:all_users
set "ROOT=HKLM\Software\Classes"
set "SCOPE=このコンピューターのすべてのユーザー"
:arguments_done

rem A 32-bit prompt on 64-bit Windows says x86 and names the machine in PROCESSOR_ARCHITEW6432. Every
rem reg command then names the 64-bit view, whichever prompt runs the script.
set "VIEW="
if /i "%PROCESSOR_ARCHITECTURE%"=="AMD64" set "VIEW=/reg:64"
if /i "%PROCESSOR_ARCHITECTURE%"=="ARM64" set "VIEW=/reg:64"
if defined PROCESSOR_ARCHITEW6432 set "VIEW=/reg:64"
rem ARM64 Explorer loads only the ARM64 DLL. A native prompt there says ARM64 and a 32-bit one x86 with
rem PROCESSOR_ARCHITEW6432=ARM64; an x64 prompt, emulated, says AMD64 with no PROCESSOR_ARCHITEW6432,
rem as on x64 Windows. The system's own value in the registry names the machine for every process.
set "ON_ARM64="
if /i "%PROCESSOR_ARCHITECTURE%"=="ARM64" set "ON_ARM64=1"
if /i "%PROCESSOR_ARCHITEW6432%"=="ARM64" set "ON_ARM64=1"
if defined ON_ARM64 goto machine_known
if /i not "%PROCESSOR_ARCHITECTURE%"=="AMD64" goto machine_known
if defined PROCESSOR_ARCHITEW6432 goto machine_known
rem Read once more when nothing came (reg did not start); a machine that cannot be read is not taken
rem for x64, which would register a DLL that ARM64 Explorer never loads.
set "SYSTEM_MACHINE="
call :read_machine
if not defined SYSTEM_MACHINE call :read_machine
if not defined SYSTEM_MACHINE goto machine_unreadable
if /i "%SYSTEM_MACHINE%"=="ARM64" set "ON_ARM64=1"
:machine_known
if defined ON_ARM64 set "DLL64=%~dp0arm64\sufima.dll"
rem The 32-bit class is written where Windows keeps the 32-bit view of the classes; going through
rem /reg:32 instead would overwrite the 64-bit per-user class under Wine.
set "CLASS_KEY=%ROOT%\CLSID\%CLASS_ID%"
set "CLASS_KEY_32=%ROOT%\Wow6432Node\CLSID\%CLASS_ID%"

if not exist "%DLL32%" goto dll_missing
if not defined VIEW goto dlls_found
if exist "%DLL64%" goto dlls_found
:dll_missing
echo Sufima: "%DLL32%" か "%DLL64%" が見つかりません。
echo register.cmd は x64 (ARM64 の Windows では arm64) と x86 のフォルダーと同じ場所に置いてください。何も変更していません。
set "STATUS=1"
goto done
:dlls_found

rem The topmost key of *\shellex\ContextMenuHandlers that this run creates is recorded in the
rem class key, so that unregister.cmd removes it (when empty) and never a key it found. A key counts
rem as absent only when its parent, read itself, does not list it: a key that could not be looked at
rem is never taken for ours.
set "CREATED="
call :key_state "%ROOT%\*" "%ROOT%"
if "%KEY_STATE%"=="unreadable" goto unreadable
if "%KEY_STATE%"=="absent" set "CREATED=*"
if defined CREATED goto created_known
call :key_state "%ROOT%\*\shellex" "%ROOT%\*"
if "%KEY_STATE%"=="unreadable" goto unreadable
if "%KEY_STATE%"=="absent" set "CREATED=*\shellex"
if defined CREATED goto created_known
call :key_state "%ROOT%\*\shellex\ContextMenuHandlers" "%ROOT%\*\shellex"
if "%KEY_STATE%"=="unreadable" goto unreadable
if "%KEY_STATE%"=="absent" set "CREATED=*\shellex\ContextMenuHandlers"
:created_known
call :reg query "%CLASS_KEY%" /v CreatedKey %VIEW%
if errorlevel 2 goto unreadable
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
call :reg add "%CLASS_KEY%" /v CreatedKey /d "%CREATED%" /f %VIEW%
if errorlevel 1 goto failed
:record_done
call :reg add "%ROOT%\*\shellex\ContextMenuHandlers\Sufima" /ve /d "%CLASS_ID%" /f %VIEW%
if errorlevel 1 goto failed

rem Explorer reads the handlers for each new menu: no restart is needed.
echo Sufima を%SCOPE%に登録しました。
if defined VIEW echo   64 ビットのプログラム用: "%DLL64%"
echo   32 ビットのプログラム用: "%DLL32%"
echo ファイルを右クリックすると「拡張子の変更(E)」が出ます。
echo Windows 11 では「その他のオプションを確認」の中にあります。
set "STATUS=0"
goto done

:failed
echo Sufima: %ROOT% に書き込めませんでした。
echo /allusers には、管理者として実行したコマンド プロンプトが必要です。
set "STATUS=1"
goto done

:done
if defined PAUSE_AT_END (
  echo.
  echo 何かキーを押すと、このウィンドウを閉じます。
  pause >nul
)
exit /b %STATUS%

:unreadable
echo Sufima: %ROOT% を読み取れませんでした。何も変更していません。
set "STATUS=1"
goto done

:machine_unreadable
echo Sufima: HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment を読み取れませんでした。この PC のプロセッサーが分からないので、何も変更していません。
set "STATUS=1"
goto done

:read_machine
for /f "tokens=1,2,*" %%A in ('reg query "HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment" /v PROCESSOR_ARCHITECTURE 2^>nul') do if /i "%%A"=="PROCESSOR_ARCHITECTURE" set "SYSTEM_MACHINE=%%C"
exit /b 0

:key_state
rem Sets KEY_STATE for the key %1, whose parent is %2: present, absent or unreadable. reg's 1 means
rem "access denied" as well as "not found"; reg query lists each subkey by its full name.
set "KEY_STATE=unreadable"
call :reg query "%~1" %VIEW%
if errorlevel 2 exit /b 0
if not errorlevel 1 set "KEY_STATE=present"
if not errorlevel 1 exit /b 0
set "OWN_NAME=%~1"
set "OWN_NAME=%OWN_NAME:HKCU\=HKEY_CURRENT_USER\%"
set "OWN_NAME=%OWN_NAME:HKLM\=HKEY_LOCAL_MACHINE\%"
set "PARENT_READ="
set "LISTED="
call :list_parent "%~2"
if not defined PARENT_READ call :list_parent "%~2"
if not defined PARENT_READ exit /b 0
if defined LISTED exit /b 0
set "KEY_STATE=absent"
exit /b 0

:list_parent
for /f "delims=" %%L in ('reg query "%~1" %VIEW% 2^>nul') do (
  set "PARENT_READ=1"
  if /i "%%L"=="%OWN_NAME%" set "LISTED=1"
)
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

:write_class
rem KEY and DLL name the class key and the DLL it serves. The DLL's path is never a CALL argument,
rem so these run reg themselves, once more when it did not start.
reg add "%KEY%" /ve /d "Sufima" /f %VIEW% >nul 2>&1
if errorlevel 2 reg add "%KEY%" /ve /d "Sufima" /f %VIEW% >nul 2>&1
if errorlevel 1 exit /b 1
reg add "%KEY%\InprocServer32" /ve /d "%DLL%" /f %VIEW% >nul 2>&1
if errorlevel 2 reg add "%KEY%\InprocServer32" /ve /d "%DLL%" /f %VIEW% >nul 2>&1
if errorlevel 1 exit /b 1
reg add "%KEY%\InprocServer32" /v ThreadingModel /d Apartment /f %VIEW% >nul 2>&1
if errorlevel 2 reg add "%KEY%\InprocServer32" /v ThreadingModel /d Apartment /f %VIEW% >nul 2>&1
if errorlevel 1 exit /b 1
exit /b 0
