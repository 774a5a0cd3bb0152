#include "resources/EmbeddedTypefaces.h"

#include <BinaryData.h>

namespace
{
struct EmbeddedTypefaces final
{
    // Created in this order: default face, label face, display regular, display bold.
    juce::Typeface::Ptr firaSansBook = juce::Typeface::createSystemTypefaceFor(
        BinaryData::sans_book_otf, BinaryData::sans_book_otfSize);
    juce::Typeface::Ptr dinProLight = juce::Typeface::createSystemTypefaceFor(
        BinaryData::label_light_otf, BinaryData::label_light_otfSize);
    juce::Typeface::Ptr norseRegular = juce::Typeface::createSystemTypefaceFor(
        BinaryData::display_regular_otf, BinaryData::display_regular_otfSize);
    juce::Typeface::Ptr norseBold = juce::Typeface::createSystemTypefaceFor(
        BinaryData::display_bold_otf, BinaryData::display_bold_otfSize);
};

// Made on first use rather than by a static initialiser: the framework's font list
// and typeface cache are singletons of their own, which must exist first.
const EmbeddedTypefaces& embeddedTypefaces()
{
    static const EmbeddedTypefaces typefaces;
    return typefaces;
}
} // namespace

const juce::Typeface::Ptr& firaSansBookTypeface()
{
    return embeddedTypefaces().firaSansBook;
}

const juce::Typeface::Ptr& dinProLightTypeface()
{
    return embeddedTypefaces().dinProLight;
}

const juce::Typeface::Ptr& norseRegularTypeface()
{
    return embeddedTypefaces().norseRegular;
}

const juce::Typeface::Ptr& norseBoldTypeface()
{
    return embeddedTypefaces().norseBold;
}

juce::Typeface::Ptr findEmbeddedTypeface(const juce::Font& font)
{
    const auto& typefaces = embeddedTypefaces();
    for (const auto* typeface : {&typefaces.firaSansBook, &typefaces.dinProLight,
                                 &typefaces.norseRegular, &typefaces.norseBold})
        if (*typeface != nullptr && (*typeface)->getName() == font.getTypefaceName() &&
            (*typeface)->getStyle() == font.getTypefaceStyle())
            return *typeface;
    return nullptr;
}
