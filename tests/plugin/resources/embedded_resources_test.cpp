// The embedded fonts, PNG images and SVG icons: formats, sizes and what they show,
// read both straight from the bytes and through the framework as the editor will.
#include <gtest/gtest.h>

#include <BinaryData.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "resources/EmbeddedTypefaces.h"
#include "support/colour_near.h"

#include <cstdint>
#include <string>

namespace
{
// PNG and OpenType store numbers with the highest byte first. Joining the bytes by shifts gives
// the same result on any host and needs no alignment: 00 00 00 CA becomes 202. The caller must
// know that four bytes can be read.
std::uint32_t bigEndian32(const char* bytes)
{
    // Plain char may be signed, and then a byte such as 0xCA would widen to -54 and spill ones
    // into the higher bits.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    // Each byte is widened before its shift, because a byte of 0x80 or more moved up by 24 does
    // not fit a signed int.
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) |
           b[3];
}

std::uint16_t bigEndian16(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    // For 1000, stored as 03 E8, this gives 768 + 232.
    return std::uint16_t((b[0] << 8) | b[1]);
}

// unitsPerEm from an OpenType file's 'head' table, or 0 when there is none.
int unitsPerEm(const char* data, int size)
{
    // The table count sits in the 12-byte header, which is read before any size check here, so
    // callers check the size first.
    const int tables = bigEndian16(data + 4);
    // Record i is read only if all of its 16 bytes lie within the data: the first needs a size of
    // at least 28.
    for (int i = 0; i < tables && 12 + 16 * (i + 1) <= size; ++i)
    {
        const char* record = data + 12 + 16 * i;
        // Tags are four bytes with no terminator, hence the explicit length. The offset at byte 8
        // of the record counts from the start of the font, and unitsPerEm lies 18 bytes into the
        // table.
        if (std::string(record, 4) == "head")
            return bigEndian16(data + bigEndian32(record + 8) + 18);
    }
    return 0;
}

struct EmbeddedFont
{
    const char* name;
    const char* data;
    int size;
    // A function rather than a typeface, so that building this table creates no typeface and a
    // test can call it repeatedly to compare the results.
    const juce::Typeface::Ptr& (*typeface)();
};

// Each looping font test walks this table, so a new row is held to all of their checks, including
// CFF outlines and 1000 units per em.
const EmbeddedFont embeddedFonts[] = {
    {"default sans-serif", BinaryData::sans_book_otf, BinaryData::sans_book_otfSize,
     firaSansBookTypeface},
    {"light labels", BinaryData::label_light_otf, BinaryData::label_light_otfSize,
     dinProLightTypeface},
    {"display regular", BinaryData::display_regular_otf, BinaryData::display_regular_otfSize,
     norseRegularTypeface},
    {"display bold", BinaryData::display_bold_otf, BinaryData::display_bold_otfSize,
     norseBoldTypeface},
};

TEST(EmbeddedFonts, AreOpenTypeWithCffOutlinesAndAThousandUnitsPerEm)
{
    for (const auto& font : embeddedFonts)
    {
        SCOPED_TRACE(font.name);
        // Guards the header reads below. A failed ASSERT leaves the whole test, so the fonts after
        // this one go unchecked.
        ASSERT_GT(font.size, 12);
        // "OTTO" marks CFF outlines; a font with TrueType outlines starts with different bytes.
        EXPECT_EQ(std::string(font.data, 4), "OTTO");
        EXPECT_EQ(unitsPerEm(font.data, font.size), 1000);
    }
}

TEST(EmbeddedFonts, TypefacesAreMadeOnceAndShared)
{
    for (const auto& font : embeddedFonts)
    {
        SCOPED_TRACE(font.name);
        ASSERT_NE(font.typeface(), nullptr);
        // Compares the objects' addresses from two separate calls, since equal names would not
        // prove that the typeface is shared.
        EXPECT_EQ(font.typeface().get(), font.typeface().get());
        EXPECT_TRUE(font.typeface()->getName().isNotEmpty());
    }
    // Catches two accessors that were given the same font by mistake.
    EXPECT_NE(firaSansBookTypeface().get(), dinProLightTypeface().get());
    EXPECT_NE(norseRegularTypeface().get(), norseBoldTypeface().get());
}

TEST(EmbeddedFonts, DisplayFacesShareOneFamilyInTwoStyles)
{
    EXPECT_EQ(norseRegularTypeface()->getName(), norseBoldTypeface()->getName());
    EXPECT_EQ(norseBoldTypeface()->getStyle(), "Bold");
    EXPECT_NE(norseRegularTypeface()->getStyle(), "Bold");
    // Without this, faces that all reported one common name would still pass the family check
    // above.
    EXPECT_NE(norseRegularTypeface()->getName(), firaSansBookTypeface()->getName());
}

TEST(EmbeddedFonts, FacesDrawTextWithOutlinesOfTheirOwn)
{
    for (const auto& font : embeddedFonts)
    {
        SCOPED_TRACE(font.name);
        const juce::Font sized = juce::Font(font.typeface()).withHeight(20.0f);
        // Fails if the font resolved to some other face, such as a system fallback, in which case
        // the width below would say nothing about the embedded one.
        EXPECT_EQ(sized.getTypefacePtr().get(), font.typeface().get());
        // A low bar, under 3 units for each of the seven letters, that still catches missing or
        // zero-width glyphs.
        EXPECT_GT(sized.getStringWidthFloat("Sangvik"), 20.0f);

        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        font.typeface()->getGlyphPositions("S", glyphs, offsets);
        // An out-of-range index into a juce::Array gives a default value, so without this an empty
        // result would quietly test glyph 0.
        ASSERT_EQ(glyphs.size(), 1);
        juce::Path outline;
        font.typeface()->getOutlineForGlyph(glyphs[0], outline);
        EXPECT_FALSE(outline.isEmpty());
    }
    // The regular and bold display faces are different drawings of the same letters.
    const auto regular =
        juce::Font(norseRegularTypeface()).withHeight(40.0f).getStringWidthFloat("Sangvik");
    const auto bold =
        juce::Font(norseBoldTypeface()).withHeight(40.0f).getStringWidthFloat("Sangvik");
    EXPECT_NE(regular, bold);
}

TEST(EmbeddedFonts, FindsEmbeddedFacesByFamilyAndStyleOnly)
{
    for (const auto& font : embeddedFonts)
    {
        SCOPED_TRACE(font.name);
        // Built from name and style alone, so the lookup has no typeface pointer to lean on.
        const auto byName =
            juce::Font(font.typeface()->getName(), font.typeface()->getStyle(), 14.0f);
        EXPECT_EQ(findEmbeddedTypeface(byName).get(), font.typeface().get());
    }
    // The family exists but the style does not: the lookup must give null rather than another face
    // of that family.
    EXPECT_EQ(findEmbeddedTypeface(juce::Font(norseBoldTypeface()->getName(), "Italic", 14.0f)),
              nullptr);
    // A default font must not be claimed by an embedded face either.
    EXPECT_EQ(findEmbeddedTypeface(juce::Font(14.0f)), nullptr);
}

struct EmbeddedImage
{
    const char* name;
    const char* data;
    int size;
    int width;
    int height;
    int bitDepth;
};

const EmbeddedImage embeddedImages[] = {
    {"menu-bar icon, colour", BinaryData::menu_icon_colour_png,
     BinaryData::menu_icon_colour_pngSize, 64, 64, 16},
    {"menu-bar icon, template", BinaryData::menu_icon_template_png,
     BinaryData::menu_icon_template_pngSize, 64, 64, 16},
    {"listen off", BinaryData::listen_off_png, BinaryData::listen_off_pngSize, 202, 202, 8},
    {"listen off, over", BinaryData::listen_off_over_png, BinaryData::listen_off_over_pngSize, 202,
     202, 8},
    {"listen on", BinaryData::listen_on_png, BinaryData::listen_on_pngSize, 202, 202, 8},
    {"listen on, over", BinaryData::listen_on_over_png, BinaryData::listen_on_over_pngSize, 202,
     202, 8},
    {"background figure", BinaryData::background_figure_png, BinaryData::background_figure_pngSize,
     75, 162, 8},
};

TEST(EmbeddedImages, ArePngInRgbaWithTheirSizesAndBitDepths)
{
    for (const auto& image : embeddedImages)
    {
        SCOPED_TRACE(image.name);
        // 33 bytes are the 8-byte signature plus the whole IHDR chunk: 4 for length, 4 for type,
        // 13 of data and 4 of checksum. Every fixed offset read below falls inside them.
        ASSERT_GT(image.size, 33);
        EXPECT_EQ(std::string(image.data, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(std::string(image.data + 12, 4), "IHDR");
        EXPECT_EQ(bigEndian32(image.data + 16), std::uint32_t(image.width));
        EXPECT_EQ(bigEndian32(image.data + 20), std::uint32_t(image.height));
        // Checked in the header because JUCE's decoded images hold 8 bits per channel, so the
        // 16-bit icons can't be told apart after decoding.
        EXPECT_EQ(int(image.data[24]), image.bitDepth);
        EXPECT_EQ(int(image.data[25]), 6) << "colour type RGBA";
    }
}

TEST(EmbeddedImages, DecodeThroughTheImageCache)
{
    for (const auto& image : embeddedImages)
    {
        SCOPED_TRACE(image.name);
        const auto decoded = juce::ImageCache::getFromMemory(image.data, image.size);
        ASSERT_TRUE(decoded.isValid());
        EXPECT_EQ(decoded.getWidth(), image.width);
        EXPECT_EQ(decoded.getHeight(), image.height);
        EXPECT_TRUE(decoded.hasAlphaChannel());
    }
}

// Coordinates outside the image, or an image that failed to decode, give transparent black. An
// alpha of 0 therefore proves little alone and is paired with colour checks on the same image.
juce::Colour pixel(const char* data, int size, int x, int y)
{
    return juce::ImageCache::getFromMemory(data, size).getPixelAt(x, y);
}

TEST(EmbeddedImages, ListenButtonStatesShowTheirDiscsRingsAndDrawing)
{
    using namespace BinaryData;
    const juce::Colour green{0xff2fa85a}, crimson{0xffc2183f}, dark{0xff141c21};
    const juce::Colour white = juce::Colours::white;

    // Top of the disc (background), the ring just inside the rim, the nose guard (drawing), outside
    // the disc.
    struct Case
    {
        const char* name;
        const char* data;
        int size;
        juce::Colour disc, ring, drawing;
    };
    // In the plain states the ring has the disc's colour. In the "over" states the disc turns dark
    // and the state's colour moves to the ring and the drawing.
    const Case cases[] = {
        {"off", listen_off_png, listen_off_pngSize, green, green, white},
        {"off, over", listen_off_over_png, listen_off_over_pngSize, dark, green, green},
        {"on", listen_on_png, listen_on_pngSize, crimson, crimson, white},
        {"on, over", listen_on_over_png, listen_on_over_pngSize, dark, crimson, crimson},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(near(pixel(c.data, c.size, 101, 20), c.disc));
        EXPECT_TRUE(near(pixel(c.data, c.size, 101, 7), c.ring));
        EXPECT_TRUE(near(pixel(c.data, c.size, 101, 115), c.drawing));
        // The centre is (101, 101), so this point is about 140 pixels away, beyond the 101 that a
        // disc can reach in a 202-pixel square.
        EXPECT_EQ(pixel(c.data, c.size, 2, 2).getAlpha(), 0);
    }
}

TEST(EmbeddedImages, MenuBarIconsShowTheNoteInColourAndAsATemplate)
{
    using namespace BinaryData;
    // The note's stem at (33, 30); the square's corner region at (6, 32).
    EXPECT_TRUE(
        near(pixel(menu_icon_colour_png, menu_icon_colour_pngSize, 33, 30), juce::Colours::white));
    EXPECT_TRUE(near(pixel(menu_icon_colour_png, menu_icon_colour_pngSize, 6, 32),
                     juce::Colour(0xffe9552c)));
    EXPECT_EQ(pixel(menu_icon_colour_png, menu_icon_colour_pngSize, 0, 0).getAlpha(), 0);

    // A template image is only its alpha: black wherever it is drawn.
    const auto templateImage =
        juce::ImageCache::getFromMemory(menu_icon_template_png, menu_icon_template_pngSize);
    EXPECT_EQ(templateImage.getPixelAt(33, 30), juce::Colours::black);
    // The same point is coloured in the other icon, so this shows that the template leaves the
    // square out.
    EXPECT_EQ(templateImage.getPixelAt(6, 32).getAlpha(), 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            const auto p = templateImage.getPixelAt(x, y);
            if (p.getAlpha() > 0)
            {
                // The channels can't be negative, so a zero sum means that all three are zero.
                // ASSERT stops at the first bad pixel instead of reporting up to 4096.
                ASSERT_EQ(p.getRed() + p.getGreen() + p.getBlue(), 0) << x << ", " << y;
            }
        }
}

struct EmbeddedIcon
{
    const char* name;
    const char* data;
    int size;
    juce::Point<int> drawn; // a point of the 512 x 512 view box inside the figure
    juce::Point<int> empty; // one outside it
};

const EmbeddedIcon embeddedIcons[] = {
    {"help", BinaryData::help_icon_svg, BinaryData::help_icon_svgSize, {256, 392}, {120, 256}},
    {"bug", BinaryData::bug_icon_svg, BinaryData::bug_icon_svgSize, {200, 306}, {256, 306}},
};

TEST(EmbeddedIcons, AreOneUnfilledPathOnA512ViewBox)
{
    for (const auto& icon : embeddedIcons)
    {
        SCOPED_TRACE(icon.name);
        const auto svg = juce::parseXML(juce::String::fromUTF8(icon.data, icon.size));
        ASSERT_NE(svg, nullptr);
        EXPECT_TRUE(svg->hasTagName("svg"));
        EXPECT_EQ(svg->getStringAttribute("viewBox"), "0 0 512 512");
        ASSERT_EQ(svg->getNumChildElements(), 1);
        const auto* path = svg->getFirstChildElement();
        EXPECT_TRUE(path->hasTagName("path"));
        // With no fill given, SVG paints black, which is the colour that the recolouring test
        // replaces.
        EXPECT_FALSE(path->hasAttribute("fill"));
        EXPECT_TRUE(path->getStringAttribute("d").isNotEmpty());
    }
}

TEST(EmbeddedIcons, DrawBlackAndTakeTheEditorsColour)
{
    for (const auto& icon : embeddedIcons)
    {
        SCOPED_TRACE(icon.name);
        auto drawable = juce::Drawable::createFromImageData(icon.data, (size_t)icon.size);
        ASSERT_NE(drawable, nullptr);

        // Cleared to transparent, so that untouched points read as alpha 0.
        juce::Image plain(juce::Image::ARGB, 512, 512, true);
        {
            // The inner scope ends the graphics context before the pixels are read, so that all
            // drawing has reached the image.
            juce::Graphics g(plain);
            // The target has the size of the view box, so the table's points serve directly as
            // pixel coordinates.
            drawable->drawWithin(g, {0.0f, 0.0f, 512.0f, 512.0f},
                                 juce::RectanglePlacement::stretchToFit, 1.0f);
        }
        EXPECT_EQ(plain.getPixelAt(icon.drawn.x, icon.drawn.y), juce::Colours::black);
        EXPECT_EQ(plain.getPixelAt(icon.empty.x, icon.empty.y).getAlpha(), 0);

        // Changes the drawable in place, so the black rendering has to come first. The result is
        // true only if some black was found to replace.
        EXPECT_TRUE(drawable->replaceColour(juce::Colours::black, juce::Colour(0xff141c21)));
        juce::Image recoloured(juce::Image::ARGB, 512, 512, true);
        {
            juce::Graphics g(recoloured);
            drawable->drawWithin(g, {0.0f, 0.0f, 512.0f, 512.0f},
                                 juce::RectanglePlacement::stretchToFit, 1.0f);
        }
        EXPECT_EQ(recoloured.getPixelAt(icon.drawn.x, icon.drawn.y), juce::Colour(0xff141c21));
    }
}
} // namespace
