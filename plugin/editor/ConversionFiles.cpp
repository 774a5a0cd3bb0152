#include "editor/ConversionFiles.h"

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool pathExists(const std::string& path)
{
    struct stat status;
    return lstat(path.c_str(), &status) == 0;
}

// The base name of an output name: the name without its ".mid".
std::string outputBaseName(const std::string& inputPath)
{
    const std::string name = conversionOutputName(inputPath);
    return name.substr(0, name.size() - 4);
}
} // namespace

std::string conversionOutputName(const std::string& inputPath)
{
    const std::string::size_type separator = inputPath.find_last_of('/');
    std::string name = separator == std::string::npos ? inputPath : inputPath.substr(separator + 1);
    const std::string::size_type dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name + ".mid";
}

std::string freeConversionOutputPath(const std::string& folder, const std::string& inputPath)
{
    const std::string stem = folder + "/" + outputBaseName(inputPath);
    // A folder holds fewer files than this; past it something is wrong.
    constexpr int lastCandidate = 100000;
    for (int candidate = 1; candidate <= lastCandidate; ++candidate)
    {
        const std::string base = candidate == 1 ? stem : stem + "-" + std::to_string(candidate);
        if (!pathExists(base + ".mid") && !pathExists(base + ".txt")) return base + ".mid";
    }
    return {};
}

std::string checkedConversionInput(const std::string& inputPath)
{
    char resolved[PATH_MAX];
    if (inputPath.empty() || realpath(inputPath.c_str(), resolved) == nullptr) return {};
    struct stat status;
    if (stat(resolved, &status) != 0 || !S_ISREG(status.st_mode)) return {};
    // Opened without blocking and checked again on the open file, so that a
    // FIFO put in its place meanwhile cannot hold the caller.
    const int descriptor = open(resolved, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) return {};
    const bool regular = fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    close(descriptor);
    return regular ? std::string(resolved) : std::string();
}
