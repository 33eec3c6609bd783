@echo off
rem A command prompt for sarkvane-cli: the program folder on the PATH, the
rem user's own folder as the current one, and the commands shown.
set "PATH=%~dp0;%PATH%"
cd /d "%USERPROFILE%"
sarkvane-cli --help
