// Whole files and streams as text in the tests: what a file or a temporary
// stream holds, and a file written from a string (bytes as they are, zero
// bytes included).
#ifndef SANGVIK_TESTS_SUPPORT_FILE_TEXT_H
#define SANGVIK_TESTS_SUPPORT_FILE_TEXT_H

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

// The whole text of a file; empty when it cannot be read.
inline std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Writes the text as the whole file.
inline void write_text(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The whole of a stream from its start; the stream is left at its end.
inline std::string read_stream(FILE* stream)
{
    std::string text;
    rewind(stream);
    int c;
    while ((c = getc(stream)) != EOF)
        text.push_back(static_cast<char>(c));
    return text;
}

#endif
