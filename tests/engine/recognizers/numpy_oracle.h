// Runs a numpy model of a recognizer under Debian's interpreter: the test
// writes its inputs as raw float32 files into a temporary folder, the model
// (a .py file beside the tests) reads them and writes its answers there.
// The arrays and texts go through the Python oracle's helpers.
#ifndef SANGVIK_TESTS_ENGINE_RECOGNIZERS_NUMPY_ORACLE_H
#define SANGVIK_TESTS_ENGINE_RECOGNIZERS_NUMPY_ORACLE_H

#include "support/python_oracle.h"

#include <cstdlib>
#include <filesystem>
#include <string>

// A fresh folder under the system's temporary folder, removed with its files.
struct temporary_folder
{
    std::string path;
    temporary_folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "sangvik_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path = pattern;
    }
    ~temporary_folder()
    {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// Runs tests/engine/recognizers/<script> with the folder as its argument;
// true when it exits with status 0. The folder is one made above, so its
// name holds no quote.
inline bool run_numpy_model(const std::string& script, const std::string& folder)
{
    return run_python_oracle("tests/engine/recognizers/" + script, {folder});
}

#endif
