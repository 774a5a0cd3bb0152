#pragma once

// The checks that a saved state from a host passes before the parameter tree
// takes it. A state that the processor writes is about 600 bytes: the XML
// declaration, the root "parameters" and one "PARAM" element per parameter,
// two elements deep. A host's corrupted session can hold anything, so a state
// far larger or deeper than that, or one that is not whole UTF-8, is refused
// before it is parsed (the framework's XML reader recurses once per level, is
// slow on huge elements and reads past the end of a broken UTF-8 sequence),
// and the values that reach the parameters are finite and in range.
// Message thread, like the state itself.

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>
#include <string_view>

namespace savedState
{
// Far past any state the processor writes.
inline constexpr std::size_t maximumTextBytes = 65536;
// The root and its "PARAM" elements.
inline constexpr int maximumDepth = 2;

// The XML text of the framework's binary XML container ("VC2!", a 32-bit
// little-endian length L, the text) as its reader takes it: the first
// min(L, size - 8) bytes after the header, up to any zero byte. Empty for a
// block of 8 bytes or fewer, another magic or a length of 0 or below.
std::string_view containerText(const void* data, int sizeInBytes) noexcept;

// True when the text is at most maximumTextBytes long, is whole UTF-8, its
// elements nest at most maximumDepth deep and no element names an attribute
// twice: only then is it handed to the framework's reader. Comments,
// processing instructions, CDATA sections, quoted attribute values and the
// five named entities and character references are read as the framework's
// reader reads them; what the walk cannot follow as exactly (a document type,
// another entity, markup inside a tag, a processing instruction inside an
// element, a stray end tag, an unterminated part) is refused, never guessed at.
bool isAcceptable(std::string_view text);

// Gives every child of `state` whose "id" names one of the tree's parameters a
// finite "value" in that parameter's range: a value that is not a finite
// number becomes the parameter's default, any other is limited to the range;
// a value already in range and a child without "value" are left as they are.
void limitParameterValues(juce::ValueTree& state,
                          const juce::AudioProcessorValueTreeState& parameters);
} // namespace savedState
