#include "processor/SavedState.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <vector>

namespace savedState
{
namespace
{
// A forward walk over the text that follows the framework's XML reader token
// by token, counting how deep its elements nest. Each step either moves on or
// answers false (too deep, or a construct the walk does not follow).
class NestingWalk
{
  public:
    explicit NestingWalk(std::string_view xml) : text(xml) {}

    bool nestsWithin(int limit)
    {
        while (at < text.size())
        {
            const char c = text[at];
            if (c == '&')
            {
                if (!skipEntity()) return false;
            }
            else if (c != '<')
            {
                ++at;
            }
            else if (startsWith("<!--"))
            {
                if (!skipPast(4, "-->")) return false;
            }
            else if (startsWith("<![CDATA["))
            {
                if (!skipPast(9, "]]>")) return false;
            }
            else if (startsWith("<?"))
            {
                // Inside an element the framework's reader loops for ever on an
                // instruction followed by text; before the root it skips them.
                if (depth > 0 || !skipPast(2, "?>")) return false;
            }
            else if (startsWith("</"))
            {
                if (depth == 0 || !skipPast(2, ">")) return false;
                --depth;
            }
            else
            {
                if (++depth > limit || !skipStartTag()) return false;
            }
        }
        return true;
    }

  private:
    static bool isNameCharacter(char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == ':' || c == '.';
    }

    static bool isSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    bool startsWith(std::string_view prefix) const noexcept
    {
        return text.substr(at, prefix.size()) == prefix;
    }

    // Past `skip` characters, then past the next `end`.
    bool skipPast(std::size_t skip, std::string_view end) noexcept
    {
        const auto found = text.find(end, at + skip);
        if (found == std::string_view::npos) return false;
        at = found + end.size();
        return true;
    }

    bool skipName() noexcept
    {
        const auto start = at;
        while (at < text.size() && isNameCharacter(text[at]))
            ++at;
        return at > start;
    }

    void skipSpaces() noexcept
    {
        while (at < text.size() && isSpace(text[at]))
            ++at;
    }

    // "&amp;", "&quot;", "&apos;", "&lt;", "&gt;", "&#" and 1 to 12 decimal
    // digits or "&#x" and 1 to 8 hexadecimal digits, then ";": the spans the
    // framework's reader takes for them.
    bool skipEntity() noexcept
    {
        for (const std::string_view named : {"&amp;", "&quot;", "&apos;", "&lt;", "&gt;"})
            if (startsWith(named))
            {
                at += named.size();
                return true;
            }
        const bool hexadecimal = startsWith("&#x") || startsWith("&#X");
        if (!hexadecimal && !startsWith("&#")) return false;
        at += hexadecimal ? 3 : 2;
        const std::size_t most = hexadecimal ? 8 : 12;
        const auto start = at;
        while (at < text.size() && at - start < most &&
               (std::isdigit(static_cast<unsigned char>(text[at])) ||
                (hexadecimal && std::isxdigit(static_cast<unsigned char>(text[at])))))
            ++at;
        if (at == start || at >= text.size() || text[at] != ';') return false;
        ++at;
        return true;
    }

    // From "<" through the name and the attributes to ">" (the element stays
    // open) or "/>" (it closes). An attribute named twice makes the text no
    // XML (the framework's reader would keep both and its writer only the last).
    bool skipStartTag()
    {
        ++at;
        if (!skipName()) return false;
        names.clear();
        for (;;)
        {
            skipSpaces();
            if (at >= text.size()) return false;
            const bool closes = startsWith("/>");
            if (closes || text[at] == '>')
            {
                at += closes ? 2 : 1;
                if (closes) --depth;
                std::sort(names.begin(), names.end());
                return std::adjacent_find(names.begin(), names.end()) == names.end();
            }
            const auto nameStart = at;
            if (!skipName()) return false;
            names.push_back(text.substr(nameStart, at - nameStart));
            skipSpaces();
            if (at >= text.size() || text[at] != '=') return false;
            ++at;
            skipSpaces();
            if (at >= text.size() || (text[at] != '"' && text[at] != '\'')) return false;
            const char quote = text[at++];
            while (at < text.size() && text[at] != quote)
            {
                if (text[at] == '<') return false;
                if (text[at] == '&')
                {
                    if (!skipEntity()) return false;
                }
                else
                {
                    ++at;
                }
            }
            if (at >= text.size()) return false;
            ++at;
        }
    }

    std::string_view text;
    std::size_t at = 0;
    int depth = 0;
    std::vector<std::string_view> names; // of the current start tag's attributes
};

// Every byte above 0x7f in a whole sequence: a lead byte 0xc2 to 0xf4 with as
// many continuation bytes as it announces. The framework's reader steps over
// a sequence by its lead byte alone, and past the end of a broken one.
bool isWholeUtf8(std::string_view text) noexcept
{
    for (std::size_t at = 0; at < text.size();)
    {
        const auto lead = static_cast<unsigned char>(text[at++]);
        if (lead < 0x80) continue;
        const std::size_t continuations = lead >= 0xc2 && lead <= 0xdf   ? 1
                                          : lead >= 0xe0 && lead <= 0xef ? 2
                                          : lead >= 0xf0 && lead <= 0xf4 ? 3
                                                                         : 0;
        if (continuations == 0 || text.size() - at < continuations) return false;
        for (const auto end = at + continuations; at < end; ++at)
            if ((static_cast<unsigned char>(text[at]) & 0xc0) != 0x80) return false;
    }
    return true;
}
} // namespace

std::string_view containerText(const void* data, int sizeInBytes) noexcept
{
    if (data == nullptr || sizeInBytes <= 8) return {};
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != 0x21324356) return {}; // "VC2!"
    const auto length = static_cast<int>(juce::ByteOrder::littleEndianInt(bytes + 4));
    if (length <= 0) return {};
    const auto size = static_cast<std::size_t>(std::min(length, sizeInBytes - 8));
    const auto* text = bytes + 8;
    const auto* zero = static_cast<const char*>(std::memchr(text, 0, size));
    return {text, zero != nullptr ? static_cast<std::size_t>(zero - text) : size};
}

bool isAcceptable(std::string_view text)
{
    return text.size() <= maximumTextBytes && isWholeUtf8(text) &&
           NestingWalk(text).nestsWithin(maximumDepth);
}

void limitParameterValues(juce::ValueTree& state,
                          const juce::AudioProcessorValueTreeState& parameters)
{
    static const juce::Identifier idProperty("id");
    static const juce::Identifier valueProperty("value");
    for (auto child : state)
    {
        auto* parameter = parameters.getParameter(child.getProperty(idProperty).toString());
        if (parameter == nullptr || !child.hasProperty(valueProperty)) continue;
        // The tree reads a value as the framework does: the property as a number.
        const auto read = static_cast<double>(child.getProperty(valueProperty));
        const auto& range = parameter->getNormalisableRange();
        const double limited =
            std::isfinite(read)
                ? std::clamp(read, static_cast<double>(range.start), static_cast<double>(range.end))
                : static_cast<double>(parameter->convertFrom0to1(parameter->getDefaultValue()));
        if (!(limited == read)) child.setProperty(valueProperty, limited, nullptr);
    }
}
} // namespace savedState
