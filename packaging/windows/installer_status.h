// The exit statuses of the installer and its uninstaller, listed here alone.
// The build reads this list (cmake/InstallerStatus.cmake) into the NSIS
// template's FailWith calls and winget's ExpectedReturnCodes, and the tests
// hold the table in installer-rules.md, and the manifest, to it.
#pragma once

namespace installer_status {

struct Status {
    int code;
    // The template's name for it, as CPACK_COUNTLOOP_STATUS_<NAME>.
    const char* name;
    // winget's ReturnResponse for it; none for success.
    const char* winget;
    // What it means, as the installer's rules give it to users.
    const char* meaning;
};

inline constexpr Status statuses[] = {
    {0, "DONE", "", "countloop is installed, or uninstalled"},
    {2, "REFUSED", "custom", "a folder or command line refused, or a step failed: nothing changed"},
    {3, "IN_USE", "packageInUse", "countloop is running, or its folder is open: nothing changed"},
    {4, "BUSY", "installInProgress", "another installer or uninstaller went on for two minutes"},
};

} // namespace installer_status
