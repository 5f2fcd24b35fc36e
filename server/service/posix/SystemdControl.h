#pragma once
// Where the service meets systemd on Linux: the unit directory, the systemctl program, and the
// directory that exists only while systemd runs the machine. Tests point all three elsewhere.
#include <string>
#include <vector>

class CSystemdControl {
public:
    CSystemdControl(std::string unitDirectory, std::string systemctlPath, std::string bootedMarker);

    // The one the service uses; SetCurrent (tests only) replaces it, null restores the system's.
    static CSystemdControl& Current();
    static void SetCurrent(CSystemdControl* control);

    // True when systemd manages this machine.
    bool IsRunning() const;
    const std::string& UnitDirectory() const { return m_unitDirectory; }
    std::string UnitFilePath(const char* unitName) const;
    // Runs systemctl with these arguments (no shell), standard input from /dev/null; its standard
    // output goes to *output when given. Returns its exit status, or -1 when it could not run.
    int Systemctl(const std::vector<std::string>& arguments, std::string* output) const;

private:
    std::string m_unitDirectory;
    std::string m_systemctlPath;
    std::string m_bootedMarker;
};

// The unit file's text for a service: notify type, the program as its only command, root with
// CAP_KILL alone and the protections of a service that writes nothing (see SystemdControl.cpp).
std::string SystemdUnitText(const char* description, const std::string& programPath);
