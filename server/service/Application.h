#pragma once
// CApplication: the small application class the server program is built on. One object per
// process, a global made during static initialisation; Main runs its instance initialisation and
// then its run hook, whose result is the process's exit code.
#include <string>
#include <vector>

class CApplication {
public:
    CApplication();
    virtual ~CApplication();
    CApplication(const CApplication&) = delete;
    CApplication& operator=(const CApplication&) = delete;

    // Instance initialisation: false ends the process with exit code 1 before the run hook.
    virtual bool InitInstance() { return true; }
    // The run hook: does the program's work and returns the exit code.
    virtual int RunInstance() = 0;

    // The program's main routine: keeps the command-line arguments (without the program name),
    // then runs the one application object's hooks. 1 when there is no application object.
    static int Main(int argc, char** argv);

    const std::vector<std::string>& Arguments() const { return m_arguments; }
    void SetArguments(std::vector<std::string> arguments) { m_arguments = std::move(arguments); }

    static CApplication* s_pApplication;

private:
    std::vector<std::string> m_arguments;
};
