/*
 * Starts the desktop's opener on a link or folder and reports whether it could be started. open
 * finds the program's path, builds the arguments, then forks twice: the first child forks the
 * opener and exits at once with 0 or 1, so the wait is short and the exit status carries the
 * second fork's outcome back. The free functions build the guide and mail targets and hand them to
 * the launcher they are given.
 */
#include "editor/Launcher.h"

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
const char* const userGuideAddress = "https://sangvik.example/guide";
const char* const bugReportAddress = "bugs@sangvik.example";

// The regular-file test is needed because a directory with search permission also passes access
// with X_OK; stat follows links, so a symbolic link to a program is accepted.
bool isExecutableFile(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

// The program's path: itself when it holds a "/", else the first executable of
// that name on PATH; empty when there is none.
std::string resolveProgram(const juce::String& program)
{
    const std::string name = program.toStdString();
    if (name.empty()) return {};
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
    const char* path = std::getenv("PATH");
    juce::StringArray folders;
    folders.addTokens(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin", ":", "");
    for (const auto& folder : folders)
    {
        // An empty PATH entry means the current folder: in "/usr/bin::/bin" the second candidate
        // is "./" plus the name.
        const std::string candidate =
            (folder.isEmpty() ? juce::String(".") : folder).toStdString() + "/" + name;
        if (isExecutableFile(candidate)) return candidate;
    }
    return {};
}

// In the opener, just before exec: only async-signal-safe calls.
void prepareOpenerProcess() noexcept
{
    ::setsid();
    // A blocked signal stays blocked across exec, so the opener would inherit the calling thread's
    // mask.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // Ignored signals also stay ignored across exec; the calls for signals that cannot be changed
    // merely fail.
    for (int signal = 1; signal < NSIG; ++signal)
        std::signal(signal, SIG_DFL);
    ::close_range(3, ~0U, 0);
}
} // namespace

bool Launcher::revealToUser(const juce::File& file)
{
    return open(file.isDirectory() ? file.getFullPathName()
                                   : file.getParentDirectory().getFullPathName());
}

XdgOpenLauncher::XdgOpenLauncher(juce::String programToRun) : program(std::move(programToRun)) {}

bool XdgOpenLauncher::open(const juce::String& target)
{
    if (target.isEmpty()) return false;
    const std::string path = resolveProgram(program);
    if (path.empty()) return false;

    // Everything the children use is made before the fork.
    std::string programName = program.toStdString();
    std::string argument = target.toStdString();
    std::vector<char*> arguments{programName.data(), argument.data(), nullptr};

    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0)
    {
        const pid_t opener = ::fork();
        if (opener == 0)
        {
            prepareOpenerProcess();
            ::execve(path.c_str(), arguments.data(), environ);
            ::_exit(127);
        }
        ::_exit(opener < 0 ? 1 : 0);
    }

    int status = 0;
    pid_t waited;
    do
        waited = ::waitpid(child, &status, 0);
    while (waited < 0 && errno == EINTR);
    // A host that reaps every child itself may have taken ours first.
    if (waited < 0) return errno == ECHILD;
    // True even if execve then fails: its 127 is the opener's exit status, which is not waited for
    // here.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Launcher& desktopLauncher()
{
    static XdgOpenLauncher launcher;
    return launcher;
}

juce::String userGuideLink()
{
    return userGuideAddress;
}

juce::String bugReportLink()
{
    const juce::String body =
        juce::String("body=What did you do and what happened? Can you provide a screen capture?")
            .replace(" ", "%20");
    return juce::String("mailto:") + bugReportAddress + "?" + "subject=Bug" + "&" + body;
}

void openUserGuide(Launcher& launcher)
{
    launcher.open(userGuideLink());
}

void reportBug(Launcher& launcher)
{
    launcher.open(bugReportLink());
}
