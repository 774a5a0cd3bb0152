// Running a Python oracle from a test: a private temporary folder, raw
// little-endian arrays written to and read from it, and the script run by
// Debian's interpreter (which has numpy, scipy and mir_eval) with paths from
// the test's own compile definitions.
#ifndef SANGVIK_TESTS_SUPPORT_PYTHON_ORACLE_H
#define SANGVIK_TESTS_SUPPORT_PYTHON_ORACLE_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "support/file_text.h"

// A new folder under /tmp (empty string when it cannot be made), removed with
// its files by the destructor.
class oracle_folder
{
  public:
    oracle_folder()
    {
        char pattern[] = "/tmp/sangvik-oracle-XXXXXX";
        if (mkdtemp(pattern) != nullptr) path_ = pattern;
    }
    ~oracle_folder()
    {
        for (const std::string& file : files_)
            unlink(file.c_str());
        if (!path_.empty()) rmdir(path_.c_str());
    }
    oracle_folder(const oracle_folder&) = delete;
    oracle_folder& operator=(const oracle_folder&) = delete;

    const std::string& path() const { return path_; }
    // The full name of a file in the folder, removed with it.
    std::string file(const std::string& name)
    {
        files_.push_back(path_ + "/" + name);
        return files_.back();
    }

  private:
    std::string path_;
    std::vector<std::string> files_;
};

template <typename T> bool write_array(const std::string& file, const std::vector<T>& values)
{
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(values.data()),
              (std::streamsize)(values.size() * sizeof(T)));
    return (bool)out;
}

template <typename T> std::vector<T> read_array(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<T> values(bytes.size() / sizeof(T));
    if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
}

// Runs /usr/bin/python3 on a script of the source tree (a path relative to its
// root) with the given arguments, each single-quoted (callers pass only paths
// of an oracle_folder and numbers); its standard output goes to the file
// output when that is not empty. True when the script exits with status 0.
inline bool run_python_oracle(const std::string& script, const std::vector<std::string>& arguments,
                              const std::string& output = "")
{
    std::string command = "/usr/bin/python3 '" SANGVIK_SOURCE_DIR "/" + script + "'";
    for (const std::string& argument : arguments)
        command += " '" + argument + "'";
    if (!output.empty()) command += " > '" + output + "'";
    return std::system(command.c_str()) == 0;
}

#endif
