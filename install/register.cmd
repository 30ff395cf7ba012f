@echo off
rem Registers sufima.dll from the x64 (or arm64) and x86 folders beside this script as a context-menu handler
rem for all files.
rem Usage: register.cmd [/allusers] [/yes]   (per user by default; /allusers writes HKLM and needs
rem administrator rights; /machine, its earlier name, does the same; /yes answers yes to its questions)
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
set "ALL_USERS="
set "ASSUME_YES="
rem shift /1 keeps %0, which names the folder.
:next_argument
if "%~1"=="" goto arguments_done
if /i "%~1"=="/allusers" goto all_users
if /i "%~1"=="/machine" goto all_users
if /i "%~1"=="/yes" goto assume_yes
rem /? asks for the usage; anything else is named, inside quotes, before it.
if "%~1"=="/?" goto usage
echo 不明なオプションです: "%~1"
set "STATUS=2"
goto usage_text
:usage
set "STATUS=0"
:usage_text
echo 使い方: register.cmd [/allusers] [/yes]
echo   /allusers を付けると、このコンピューターのすべてのユーザーに登録します
echo   (管理者として実行したコマンド プロンプトから)。
echo   /yes を付けると、確認の質問にはすべて「はい」と答えます (無人の実行用)。
goto done
:all_users
set "ALL_USERS=1"
set "ROOT=HKLM\Software\Classes"
set "SCOPE=このコンピューターのすべてのユーザー"
shift /1
goto next_argument
:assume_yes
set "ASSUME_YES=1"
shift /1
goto next_argument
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
set "DLL64_FOLDER=%~dp0x64\"
if defined ON_ARM64 set "DLL64_FOLDER=%~dp0arm64\"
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

rem Explorer reads the item's texts in the system's ANSI code page, the one that Windows sets at start
rem from this value (the language for programs that are not Unicode): in any other than 932 every
rem Japanese text becomes question marks. That console reads no Japanese either, so this is English.
set "ANSI_CODE_PAGE="
call :read_code_page
if not defined ANSI_CODE_PAGE call :read_code_page
if "%ANSI_CODE_PAGE%"=="932" goto code_page_checked
rem The parentheses of an echo after an if are escaped: Wine's cmd ends the line at the first ")".
if defined ANSI_CODE_PAGE echo Sufima: this Windows uses code page %ANSI_CODE_PAGE% for programs that are not Unicode; Sufima needs 932 ^(Japanese^).
if not defined ANSI_CODE_PAGE echo Sufima: the code page for programs that are not Unicode could not be read ^(HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage, ACP^); Sufima needs 932 ^(Japanese^).
echo Elsewhere every text of its menu item and of its dialog shows as question marks, and the item stands at the top of the menu.
echo To change it: Settings ^> Time ^& language ^> Language ^& region ^> Administrative language settings ^> Change system locale ^> Japanese (Japan), then restart Windows.
set "QUESTION=Register anyway? (Y/N): "
call :ask
if not defined GO_ON goto not_gone_on
:code_page_checked

rem A DLL that other users can replace runs in this user's Explorer (with /allusers, in everyone's).
rem PowerShell gives each path's access list as SDDL, whose SIDs and rights read the same in every
rem language, where icacls prints localized names. The encoded command (a text of its own, so that
rem nothing in it is cmd's) reads, for each path in SUFIMA_RIGHTS_OF, split at "*":
rem   $ErrorActionPreference='Stop'; foreach($p in $env:SUFIMA_RIGHTS_OF.Split('*')){try{(Get-Item
rem   -LiteralPath $p -Force).GetAccessControl('Access').GetSecurityDescriptorSddlForm('Access')}catch{'-'}}
set "SUFIMA_RIGHTS_OF=%~dp0*%~dp0x86\*%DLL32%"
if defined VIEW set "SUFIMA_RIGHTS_OF=%SUFIMA_RIGHTS_OF%*%DLL64_FOLDER%*%DLL64%"
set "RIGHTS_READ="
set "RIGHTS_UNREADABLE="
set "OTHERS_CAN_CHANGE="
for /f "eol=* delims=" %%L in ('powershell -NoProfile -NonInteractive -EncodedCommand JABFAHIAcgBvAHIAQQBjAHQAaQBvAG4AUAByAGUAZgBlAHIAZQBuAGMAZQA9ACcAUwB0AG8AcAAnADsAIABmAG8AcgBlAGEAYwBoACgAJABwACAAaQBuACAAJABlAG4AdgA6AFMAVQBGAEkATQBBAF8AUgBJAEcASABUAFMAXwBPAEYALgBTAHAAbABpAHQAKAAnACoAJwApACkAewB0AHIAeQB7ACgARwBlAHQALQBJAHQAZQBtACAALQBMAGkAdABlAHIAYQBsAFAAYQB0AGgAIAAkAHAAIAAtAEYAbwByAGMAZQApAC4ARwBlAHQAQQBjAGMAZQBzAHMAQwBvAG4AdAByAG8AbAAoACcAQQBjAGMAZQBzAHMAJwApAC4ARwBlAHQAUwBlAGMAdQByAGkAdAB5AEQAZQBzAGMAcgBpAHAAdABvAHIAUwBkAGQAbABGAG8AcgBtACgAJwBBAGMAYwBlAHMAcwAnACkAfQBjAGEAdABjAGgAewAnAC0AJwB9AH0A ^<nul 2^>nul') do (
  set "RIGHTS_LINE=%%L"
  call :read_rights_line
)
set "SUFIMA_RIGHTS_OF="
if not defined RIGHTS_READ set "RIGHTS_UNREADABLE=1"
if defined OTHERS_CAN_CHANGE goto folder_shared
if not defined RIGHTS_UNREADABLE goto folder_checked
rem Without PowerShell (or where it is blocked) there is no way to tell: say so, and go on.
echo Sufima: このフォルダーの権限を確認できませんでした。ほかのユーザーが変更できないフォルダーか、確かめてください: "%~dp0"
goto folder_checked
:folder_shared
echo Sufima: このフォルダーは、ほかのユーザーも変更できます: "%~dp0"
if defined ALL_USERS goto folder_refused
echo ほかのユーザーが DLL を置き換えると、あなたのエクスプローラーがそれを読み込みます。
rem Not %LOCALAPPDATA%\Programs\Sufima, the setup program's folder: the two would meet there.
echo ZIP をあなたのユーザー フォルダー (例: "%USERPROFILE%\Sufima") に展開し直し、そこの register.cmd を実行すると安全です。
set "QUESTION=このフォルダーのまま登録しますか? (Y/N): "
call :ask
if not defined GO_ON goto not_gone_on
goto folder_checked
:folder_refused
echo すべてのユーザーのエクスプローラーがここの DLL を読み込むので、/allusers では登録しません。何も変更していません。
echo 管理者だけが変更できるフォルダー (例: "%ProgramFiles%\Sufima") に移し、管理者として実行したコマンド プロンプトで、そこの register.cmd /allusers を実行してください。
set "STATUS=4"
goto done
:folder_checked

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

:not_gone_on
if not "%ANSI_CODE_PAGE%"=="932" echo Sufima: not registered; nothing was changed.
if "%ANSI_CODE_PAGE%"=="932" echo Sufima: 登録しませんでした。何も変更していません。
set "STATUS=3"
goto done

:unreadable
echo Sufima: %ROOT% を読み取れませんでした。何も変更していません。
set "STATUS=1"
goto done

:machine_unreadable
echo Sufima: HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment を読み取れませんでした。この PC のプロセッサーが分からないので、何も変更していません。
set "STATUS=1"
goto done

:ask
rem Sets GO_ON when the answer to QUESTION is y; /yes answers for the user. A run with no one to ask
rem (input from nul, a deployment tool without a console) reads the end of its input: that is no.
set "GO_ON="
if defined ASSUME_YES set "GO_ON=1"
if defined ASSUME_YES exit /b 0
set "ANSWER="
set /p "ANSWER=%QUESTION%"
if defined ANSWER set "ANSWER=%ANSWER:"=%"
if /i "%ANSWER%"=="y" set "GO_ON=1"
if /i "%ANSWER%"=="yes" set "GO_ON=1"
exit /b 0

:read_code_page
for /f "tokens=1,2,*" %%A in ('reg query "HKLM\SYSTEM\CurrentControlSet\Control\Nls\CodePage" /v ACP 2^>nul') do if /i "%%A"=="ACP" set "ANSI_CODE_PAGE=%%C"
exit /b 0

:read_rights_line
rem One path's access list, D:<flags>(ace)(ace)...; "-" or anything else: that path could not be read.
if not "%RIGHTS_LINE:~0,2%"=="D:" set "RIGHTS_UNREADABLE=1"
if not "%RIGHTS_LINE:~0,2%"=="D:" exit /b 0
set "RIGHTS_READ=1"
:next_ace
set "REST=%RIGHTS_LINE:*(=%"
if "%REST%"=="%RIGHTS_LINE%" exit /b 0
set "RIGHTS_LINE=%REST%"
rem Fields type;flags;rights;object;inherited object;SID: a "." after each ";" keeps empty ones.
set "ACE="
for /f "eol=( tokens=1 delims=)" %%A in ("%REST%") do set "ACE=%%A"
if not defined ACE goto next_ace
set "ACE=%ACE:;=;.%"
for /f "eol=( tokens=1,3,6 delims=;" %%A in ("%ACE%") do call :read_ace "%%A" "%%B" "%%C"
goto next_ace

:read_ace
rem An allowing entry, inherited, inherit-only (it reaches the files inside) or not, for a group that
rem holds other users, with a right that lets them change or replace a file: write data, add a file or
rem folder, delete a child, delete, change the rights or the owner, generic or file write or all.
if not "%~1"=="A" exit /b 0
set "ACE_SID=%~3"
set "ACE_SID=%ACE_SID:~1%"
set "OTHERS="
for %%S in (BU AU WD IU S-1-5-32-545 S-1-5-11 S-1-1-0 S-1-5-4) do if /i "%ACE_SID%"=="%%S" set "OTHERS=1"
if not defined OTHERS exit /b 0
set "ACE_RIGHTS=%~2"
set "ACE_RIGHTS=%ACE_RIGHTS:~1%"
if /i "%ACE_RIGHTS:~0,2%"=="0x" goto read_ace_mask
:next_right
if not defined ACE_RIGHTS exit /b 0
for %%R in (GA GW FA FW KA KW DC LC DT SD WD WO) do if "%ACE_RIGHTS:~0,2%"=="%%R" set "OTHERS_CAN_CHANGE=1"
set "ACE_RIGHTS=%ACE_RIGHTS:~2%"
goto next_right
:read_ace_mask
rem 0x2 0x4 0x40 write data, append or add, delete child; 0x10000 0x40000 0x80000 delete, write DAC,
rem write owner; 0x10000000 0x40000000 generic all and write.
set "WRITE_BITS=0"
set /a "WRITE_BITS=%ACE_RIGHTS% & 0x500D0046" >nul 2>&1
if not "%WRITE_BITS%"=="0" set "OTHERS_CAN_CHANGE=1"
exit /b 0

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
