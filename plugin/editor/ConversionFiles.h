#pragma once

// The files of a conversion, in plain C++ (no JUCE): which dropped file may be
// converted, and which output file it is converted to. Any thread; they read
// the file system but write nothing.

#include <string>

// The output file name for an input path: the text after the last '/', cut
// before its last '.' if it has one, followed by ".mid" ("take 3.final.wav"
// gives "take 3.final.mid", "take" gives "take.mid", ".wav" gives ".mid").
std::string conversionOutputName(const std::string& inputPath);

// The output path in folder for an input path: folder + '/' + the output name,
// with the first free base name among "name", "name-2", "name-3" ... for which
// neither the ".mid" nor the metadata ".txt" beside it exists (a link, even a
// dangling one, counts as existing), so that no earlier conversion's files are
// replaced. Empty when no free name is found.
std::string freeConversionOutputPath(const std::string& folder, const std::string& inputPath);

// The input checked before any worker starts: the path with every link
// resolved, when it names an existing regular file that can be opened for
// reading; else empty. A FIFO (which would block the reader in open for
// good), a device (a link to /dev/zero), a folder named like an audio file and
// a missing or unreadable file all give empty.
std::string checkedConversionInput(const std::string& inputPath);
