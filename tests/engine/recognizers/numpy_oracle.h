// Runs a numpy model of a recognizer under Debian's interpreter: the test
// writes its inputs as raw float32 files into a temporary folder, the model
// (a .py file beside the tests) reads them and writes its answers there.
#ifndef SANGVIK_TESTS_ENGINE_RECOGNIZERS_NUMPY_ORACLE_H
#define SANGVIK_TESTS_ENGINE_RECOGNIZERS_NUMPY_ORACLE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

template <typename T>
inline void write_values(const std::string& path, const std::vector<T>& values)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()),
              std::streamsize(values.size() * sizeof(T)));
}

template <typename T> inline std::vector<T> read_values(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return {};
    const auto bytes = size_t(in.tellg());
    std::vector<T> values(bytes / sizeof(T));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(values.data()), std::streamsize(values.size() * sizeof(T)));
    return values;
}

inline void write_text(const std::string& path, const std::string& text)
{
    std::ofstream(path) << text;
}

// Runs tests/engine/recognizers/<script> with the folder as its argument;
// true when it exits with status 0. The folder is one made above, so its
// name holds no quote.
inline bool run_numpy_model(const std::string& script, const std::string& folder)
{
    const std::string command = "/usr/bin/python3 '" SANGVIK_SOURCE_DIR
                                "/tests/engine/recognizers/" +
                                script + "' '" + folder + "'";
    return std::system(command.c_str()) == 0;
}

#endif
