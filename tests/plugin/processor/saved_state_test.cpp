// The checks a host's saved state passes before the parameter tree takes it:
// the container's text, the size and nesting limits, the values limited.
#include <gtest/gtest.h>

#include "processor/SavedState.h"
#include "processor/VimbrelAudioProcessor.h"

#include <cmath>
#include <string>

namespace
{
// Used below to build text that is deep but small: 21000 copies of the 3-byte opening tag plus the
// root's 3 bytes make 63003 bytes, under the 65536 limit, so the size cannot be what refuses that
// case. A count of zero or less gives an empty string.
std::string repeated(const std::string& text, int count)
{
    std::string all;
    for (int i = 0; i < count; ++i)
        all += text;
    return all;
}

TEST(SavedState, ContainerTextIsWhatTheFrameworksReaderTakes)
{
    // Takes the size from the string instead of looking for a terminator, so zero bytes inside the
    // test data reach the block.
    const auto block = [](const std::string& bytes) {
        return juce::MemoryBlock(bytes.data(), bytes.size());
    };
    // The explicit size of 8 is needed because the literal holds zero bytes; without it the string
    // would end after the byte 5. That byte starts a little-endian length of 5, the size of the
    // text in the first case.
    const std::string header("VC2!\x05\x00\x00\x00", 8);
    // The text ends at whichever comes first: the stated length, the end of the block or a zero
    // byte. With length 5, the third case stops after two characters at the zero byte; with length
    // 64 and 4 bytes present, the second gives those 4. A wrong magic, or a length of zero or less
    // (f0 ff ff ff is -16), gives empty text.
    const struct
    {
        const char* name;
        juce::MemoryBlock block;
        std::string text;
    } cases[] = {
        {"the text and its zero byte", block(header + std::string("<a/>x\0", 6)), "<a/>x"},
        {"a length past the end", block(std::string("VC2!\x40\x00\x00\x00", 8) + "<a/>"), "<a/>"},
        {"a zero byte inside", block(header + std::string("<a\0/>x", 6)), "<a"},
        {"8 bytes", block(header), ""},
        {"another magic", block("VC3!" + header.substr(4) + "<a/>x"), ""},
        {"length 0", block(std::string("VC2!\0\0\0\0<a/>", 12)), ""},
        {"negative length", block(std::string("VC2!\xf0\xff\xff\xff<a/>", 12)), ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(savedState::containerText(c.block.getData(), static_cast<int>(c.block.getSize())),
                  c.text);
    }
    // The size of 100 is deliberately not zero: a null pointer has to give empty text whatever
    // size comes with it.
    EXPECT_EQ(savedState::containerText(nullptr, 100), "");
}

TEST(SavedState, TheProcessorsOwnStateIsAcceptable)
{
    // Ties the checks to the writer: if the state written by getStateInformation gains a level, a
    // construct or a size that isAcceptable refuses, this fails before a user's own session is
    // rejected.
    VimbrelAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    EXPECT_TRUE(savedState::isAcceptable(
        savedState::containerText(block.getData(), static_cast<int>(block.getSize()))));
}

// Nesting is counted as the framework's reader nests: markup inside comments,
// CDATA sections, processing instructions and quoted values does not count, and
// what the walk cannot follow exactly is refused, as are broken UTF-8 and an
// attribute named twice.
TEST(SavedState, AcceptsTextTheFrameworksReaderTakesSafely)
{
    const std::string declaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> ";
    const std::string param = "<PARAM id=\"gain\" value=\"3.0\"/>";
    // The root and its children are the two levels allowed; an element inside a child is refused.
    // The size limit is inclusive: 3 bytes of opening tag, 65529 spaces and 4 bytes of closing tag
    // are exactly 65536, and one more space is refused. Attribute names need to be unique within
    // one element, not across elements.
    const struct
    {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"root and elements", declaration + "<parameters>" + param + param + "</parameters>", true},
        {"an empty root", "<parameters/>", true},
        {"an element with text",
         "<parameters><PARAM>1 &lt; 2 &amp;&#65;&#x42;</PARAM></parameters>", true},
        {"markup in a comment", "<parameters><!-- <a><b><c> --></parameters>", true},
        {"markup in a CDATA section", "<parameters><x><![CDATA[<a><b><c>]]></x></parameters>",
         true},
        {"markup in an instruction before the root", "<?pi <a><b> ?><parameters/>", true},
        {"an instruction inside an element", "<p><?pi x?>text</p>", false},
        {"'>' and '/>' in values", "<p a=\"/>\" b='>'><q c=\"x/>y\"/></p>", true},
        {"spaces around '='", "<parameters a = \"1\" >\n\t<PARAM/>\r\n</parameters>", true},
        {"exactly 64 KiB", "<p>" + std::string(65536 - 7, ' ') + "</p>", true},
        {"over 64 KiB", "<p>" + std::string(65536 - 6, ' ') + "</p>", false},
        {"a third level", "<parameters><PARAM><a/></PARAM></parameters>", false},
        {"a third level after closed ones", "<p><q></q><q/><q><r>", false},
        {"open elements", "<p>" + repeated("<a>", 21000), false},
        {"a document type", "<!DOCTYPE p [<!ENTITY e \"x\">]><p>&e;</p>", false},
        {"another entity", "<p>&e;</p>", false},
        {"a reference without ';'", "<p>&#65 </p>", false},
        {"a reference too long", "<p>&#1234567890123;</p>", false},
        {"'<' in a value", "<p a=\"<q>\"/>", false},
        {"an unterminated value", "<p a=\"1/>", false},
        {"an unterminated comment", "<p><!-- <a><b><c></p>", false},
        {"a stray end tag", "</x><p/>", false},
        {"a comment inside a tag", "<p <!-- x -->/>", false},
        {"space before the name", "< p/>", false},
        {"a value without quotes", "<p a=1/>", false},
        {"UTF-8 text", "<p a=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb5\">\xc3\xa9</p>", true},
        {"a continuation byte alone", "<p a=\"\xa7\"/>", false},
        {"a sequence cut short", "<?xml version=\"1.0\"\xe2\x82?> <p/>", false},
        {"a sequence cut by the end", "<p/>\xf0\x9f\x8e", false},
        {"a lead byte past 0xf4", "<p/>\xf8\x80\x80\x80\x80", false},
        {"an attribute named twice", "<p><q id=\"gain\" value=\"2\" value=\"1\"/></p>", false},
        {"names shared by elements", "<p a=\"1\" b=\"2\"><q a=\"1\" b=\"2\"/></p>", true},
    };
    for (const auto& c : cases)
    {
        // The rows share one expectation, so the trace is what tells which of them failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(savedState::isAcceptable(c.text), c.accepted);
    }
}

TEST(SavedState, ValuesAreLimitedToTheirParametersRangeOrTakeTheDefault)
{
    VimbrelAudioProcessor processor;
    // Built from XML so that the values arrive as text, the form a saved state gives them. The
    // order of the children matters: the expectations below address them by index.
    auto state = juce::ValueTree::fromXml("<parameters>"
                                          "<PARAM id=\"gain\" value=\"nan\"/>"
                                          "<PARAM id=\"gain\" value=\"1e300\"/>"
                                          "<PARAM id=\"tonic\" value=\"-inf\"/>"
                                          "<PARAM id=\"dynamics\" value=\"0.25\"/>"
                                          "<PARAM id=\"midiChannel\" value=\"-3\"/>"
                                          "<PARAM id=\"midiOutput\" value=\"4\"/>"
                                          "<PARAM id=\"mode\"/>"
                                          "<OTHER id=\"scale\" value=\"nan\"/>"
                                          "<PARAM id=\"unknown\" value=\"nan\"/>"
                                          "</parameters>");
    // Changes the tree in place. The processor's parameters supply the ranges and defaults, looked
    // up by id.
    savedState::limitParameterValues(state, processor.valueTreeState);
    const auto value = [&](int child) { return state.getChild(child).getProperty("value"); };
    // A value that is not finite takes the default, while a finite one is moved to the nearer end
    // of the range: 1e300 becomes gain's 12, but -inf for the tonic becomes the default 5, not the
    // lowest index 0.
    EXPECT_EQ(static_cast<double>(value(0)), 0.0);
    EXPECT_EQ(static_cast<double>(value(1)), 12.0);
    EXPECT_EQ(static_cast<double>(value(2)), 5.0);
    // Compared as text, to show that a value within the range is not rewritten.
    EXPECT_EQ(value(3).toString(), "0.25"); // in range: left as it was
    EXPECT_EQ(static_cast<double>(value(4)), 1.0);
    EXPECT_EQ(static_cast<double>(value(5)), 1.0); // "Default" and "Dummy" without devices
    // A missing value stays missing; limiting does not fill in a default.
    EXPECT_FALSE(state.getChild(6).hasProperty("value"));
    // The tree binds a parameter to any child with its id, whatever the child's type.
    EXPECT_EQ(static_cast<double>(value(7)), 0.0);
    // No parameter has this id, so there is no range to apply and the value stays NaN.
    EXPECT_TRUE(std::isnan(static_cast<double>(value(8))));
}
} // namespace
