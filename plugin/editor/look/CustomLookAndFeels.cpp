/*
 * Gives the window's controls, menus, message boxes, sliders and meters their colours, fonts and
 * shapes. The constructors fill each look's colour table from one shared palette, and the drawing
 * code reads the colours back with findColour. Slider drawing asks the slider itself, so a colour
 * set on a single slider wins over the look's. The framework calls the draw methods with the area
 * to fill and the value already turned into a pixel position, or for the knob into a proportion
 * from 0 to 1. The draw methods keep nothing between calls, and the helpers at the top hold the
 * shapes that several meters share.
 */
#include "editor/look/CustomLookAndFeels.h"

#include "resources/EmbeddedTypefaces.h"

namespace
{
namespace palette
{
// The values are 0xAARRGGBB: 0xff in the top byte is opaque, and 0x00 makes a part invisible while
// its drawing code still runs.
const juce::Colour darkest{0xff141c21};
const juce::Colour windowBackground{0xff182229};
const juce::Colour darkBlue{0xff1c3644};
const juce::Colour darkGrey{0xff202b32};
const juce::Colour grey{0xff495d67};
const juce::Colour cyan{0xff09a3c3};
const juce::Colour orange{0xfff9a555};
const juce::Colour white{0xffffffff};
const juce::Colour transparent{0x00000000};
} // namespace palette

// Shared by the default look and the popup-menu look, so a menu has the same colours whichever of
// the two draws it.
void setPopupMenuColours(juce::LookAndFeel& look)
{
    look.setColour(juce::PopupMenu::backgroundColourId, palette::grey);
    look.setColour(juce::PopupMenu::headerTextColourId, palette::darkest);
    look.setColour(juce::PopupMenu::textColourId, palette::darkGrey);
    look.setColour(juce::PopupMenu::highlightedBackgroundColourId, palette::darkest);
    look.setColour(juce::PopupMenu::highlightedTextColourId, palette::white);
}

// Combo boxes: a grey arrow and a cyan focus outline on a transparent background, with
// the given outline and text colours.
void setComboBoxColours(juce::LookAndFeel& look, juce::Colour outline, juce::Colour text)
{
    look.setColour(juce::ComboBox::arrowColourId, palette::grey);
    look.setColour(juce::ComboBox::backgroundColourId, palette::transparent);
    look.setColour(juce::ComboBox::focusedOutlineColourId, palette::cyan);
    look.setColour(juce::ComboBox::outlineColourId, outline);
    look.setColour(juce::ComboBox::textColourId, text);
}

// The three colours every meter look sets: its background, its bar and its text-box outline.
void setMeterColours(juce::LookAndFeel& look, juce::Colour background, juce::Colour track,
                     juce::Colour textBoxOutline)
{
    look.setColour(juce::Slider::backgroundColourId, background);
    look.setColour(juce::Slider::trackColourId, track);
    look.setColour(juce::Slider::textBoxOutlineColourId, textBoxOutline);
}

// A Font built from a typeface starts at the framework's default height, hence the explicit height
// in pixels.
juce::Font labelFont(float height)
{
    return juce::Font(dinProLightTypeface()).withHeight(height);
}

// Half the thickness of a pill-shaped meter of that size: the radius of its ends.
float pillRadius(int width, int height, bool horizontal)
{
    return 0.5f * (float)(horizontal ? height : width);
}

// The value part of a pill-shaped meter in the current colour or fill: the bar inset by 2
// pixels, never shorter than 0, with the ends of the drawing area's pill.
void fillInsetBar(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                  bool horizontal)
{
    // sliderPos is a pixel coordinate, not a length. Horizontal, with x 0, height 10 and sliderPos
    // 50, the bar runs from 2 to 48 and is 6 high. Vertical bars grow upwards from the bottom:
    // with y 0, height 100 and sliderPos 30 the bar runs from 32 down to 98. A value within 4
    // pixels of the low end gives length 0, where the subtraction alone would go negative.
    const auto bar =
        horizontal
            ? juce::Rectangle<float>((float)x + 2.0f, (float)y + 2.0f,
                                     juce::jmax(0.0f, sliderPos - (float)x - 4.0f),
                                     (float)height - 4.0f)
            : juce::Rectangle<float>((float)x + 2.0f, sliderPos + 2.0f, (float)width - 4.0f,
                                     juce::jmax(0.0f, (float)height - sliderPos + (float)y - 4.0f));
    g.fillRoundedRectangle(bar, pillRadius(width, height, horizontal));
}

// Paints the whole area in the background colour, then covers the part from the low end to the
// value with the track colour. The low end is the left edge, or the bottom for a vertical meter:
// with y 0, height 100 and sliderPos 30 the bar is the lower 70 pixels.
void drawFlatBar(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                 juce::Slider& slider)
{
    g.setColour(slider.findColour(juce::Slider::backgroundColourId));
    g.fillRect(x, y, width, height);

    g.setColour(slider.findColour(juce::Slider::trackColourId));
    if (slider.isHorizontal())
        g.fillRect(juce::Rectangle<float>((float)x, (float)y, sliderPos - (float)x, (float)height));
    else
        g.fillRect(juce::Rectangle<float>((float)x, sliderPos, (float)width,
                                          (float)height - sliderPos + (float)y));
}

// The rounded caps reach half the stroke width beyond both end points, so a path stroked with this
// covers more than its own length.
juce::PathStrokeType roundedStroke(float width)
{
    return {width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded};
}
} // namespace

// --- CustomDefaultLookAndFeel -----------------------------------------------

CustomDefaultLookAndFeel::CustomDefaultLookAndFeel()
{
    setColour(juce::ResizableWindow::backgroundColourId, palette::windowBackground);
    // Boxes under this look have no visible outline and white text; CustomComboBoxLookAndFeel
    // makes both grey.
    setComboBoxColours(*this, palette::transparent, palette::white);
    setPopupMenuColours(*this);
    setColour(juce::DrawableButton::backgroundOnColourId, palette::transparent);
    setColour(juce::AlertWindow::backgroundColourId, palette::darkest);
    setColour(juce::AlertWindow::outlineColourId, palette::darkGrey);
    setColour(juce::AlertWindow::textColourId, palette::white);
    setColour(juce::ProgressBar::backgroundColourId, palette::darkGrey);
    setColour(juce::ProgressBar::foregroundColourId, palette::grey);
    setColour(juce::TextButton::buttonColourId, palette::grey);
    setColour(juce::TextButton::buttonOnColourId, palette::darkest);
    setColour(juce::TextButton::textColourOffId, palette::darkGrey);
    setColour(juce::TextButton::textColourOnId, palette::white);
    setColour(juce::TooltipWindow::backgroundColourId, palette::darkest);
    setColour(juce::TooltipWindow::outlineColourId, palette::transparent);
    setColour(juce::TooltipWindow::textColourId, palette::white);

    // The face the base class uses for the default sans-serif font, that is, for text that asks
    // for no particular typeface, unless getTypefaceForFont below finds an embedded match first.
    setDefaultSansSerifTypeface(firaSansBookTypeface());
}

juce::AlertWindow* CustomDefaultLookAndFeel::createAlertWindow(
    const juce::String& title, const juce::String& message, const juce::String& button1,
    const juce::String& button2, const juce::String& button3, juce::MessageBoxIconType iconType,
    int numButtons, juce::Component* associatedComponent)
{
    // The base class builds and lays out the complete window; only the cursors of its buttons are
    // changed afterwards.
    auto* window = juce::LookAndFeel_V4::createAlertWindow(
        title, message, button1, button2, button3, iconType, numButtons, associatedComponent);

    const juce::StringArray buttonTexts{button1, button2, button3};
    // The buttons are not handed back separately, so they are looked for among the window's
    // children: a child counts when it is a TextButton and its text is one of the three captions
    // passed in.
    for (auto* child : window->getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*>(child))
            if (buttonTexts.contains(button->getButtonText()))
                button->setMouseCursor(juce::MouseCursor::PointingHandCursor);

    return window;
}

juce::Typeface::Ptr CustomDefaultLookAndFeel::getTypefaceForFont(const juce::Font& font)
{
    // Embedded faces come first, so a font that matches one does not depend on what the computer
    // has installed. A null result hands the request to the base class.
    if (auto embedded = findEmbeddedTypeface(font)) return embedded;
    return juce::LookAndFeel_V4::getTypefaceForFont(font);
}

// --- CustomPopupMenuLookAndFeel and CustomComboBoxLookAndFeel ---------------

CustomPopupMenuLookAndFeel::CustomPopupMenuLookAndFeel()
{
    setPopupMenuColours(*this);
}

juce::MouseCursor CustomPopupMenuLookAndFeel::getMouseCursorFor(juce::Component&)
{
    // Replaces the framework's usual lookup, so a cursor set on a component itself has no effect
    // under this look.
    return juce::MouseCursor::PointingHandCursor;
}

// Draws one row of a menu. The rectangle r starts as the whole row and shrinks as the parts claim
// their space: margins, then the icon column on the left, then the submenu arrow on the right; the
// text gets what remains. The order of these steps therefore fixes the layout.
void CustomPopupMenuLookAndFeel::drawPopupMenuItem(
    juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
    bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
    const juce::String& shortcutKeyText, const juce::Drawable* icon, const juce::Colour* textColour)
{
    if (isSeparator)
    {
        auto r = area.reduced(5, 0);
        // Leaves the one-pixel line in the middle of the row: for a height of 9, 9 * 0.5 - 0.5 = 4
        // pixels are removed and the line is the fifth.
        r.removeFromTop(juce::roundToInt(((float)r.getHeight() * 0.5f) - 0.5f));

        g.setColour(findColour(juce::PopupMenu::textColourId).withAlpha(0.3f));
        g.fillRect(r.removeFromTop(1));
        return;
    }

    const auto itemTextColour =
        textColour == nullptr ? findColour(juce::PopupMenu::textColourId) : *textColour;
    // An inactive item is not highlighted under the mouse; it keeps its normal background and
    // half-transparent text.
    const auto highlighted = isHighlighted && isActive;

    auto r = area.reduced(1);

    if (highlighted)
    {
        g.setColour(findColour(juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRect(r);

        g.setColour(findColour(juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        // The alpha is multiplied, not replaced, so a text colour that is already translucent
        // becomes fainter still when the item is inactive.
        g.setColour(itemTextColour.withMultipliedAlpha(isActive ? 1.0f : 0.5f));
    }

    // The side margin is a twentieth of the row's width, at most 5 pixels: 3 for a row 60 wide, 5
    // from 100 upwards.
    r.reduce(juce::jmin(5, area.getWidth() / 20), 0);

    auto font = getPopupMenuFont();
    // Limits the font so that low rows do not clip it: a row 28 high leaves 26 after the one-pixel
    // border, and 26 / 1.3 allows a font of 20.
    const auto maxFontHeight = (float)r.getHeight() / 1.3f;

    if (font.getHeight() > maxFontHeight) font.setHeight(maxFontHeight);

    g.setFont(font);

    // Taken from every item, with or without an icon or tick, so the texts of plain and ticked
    // items line up.
    auto iconArea = r.removeFromLeft(juce::roundToInt(maxFontHeight)).toFloat();

    if (icon != nullptr)
    {
        // A copy in the text colour, so a black icon reads like the item's text.
        const auto iconColour =
            highlighted ? findColour(juce::PopupMenu::highlightedTextColourId) : itemTextColour;
        auto recoloured = icon->createCopy();
        recoloured->replaceColour(juce::Colours::black, iconColour);
        // onlyReduceInSize keeps a small icon at its own size; a larger one is scaled down to the
        // column.
        recoloured->drawWithin(
            g, iconArea,
            juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        // Only items with an icon get this extra gap, so their text starts half of maxFontHeight
        // further right than that of the others.
        r.removeFromLeft(juce::roundToInt(maxFontHeight * 0.5f));
    }
    else if (isTicked)
    {
        // Reached only without an icon, so a ticked item that has one shows no tick. The tick
        // keeps its proportions inside the middle three fifths of the column: 12 pixels of 20.
        auto tick = getTickShape(1.0f);
        g.fillPath(tick, tick.getTransformToScaleToFit(
                             iconArea.reduced(iconArea.getWidth() / 5, 0).toFloat(), true));
    }

    if (hasSubMenu)
    {
        // Sized from the full menu font, not from the possibly reduced one. With an ascent of 15
        // the arrow is 9 high and 5.4 wide, and the 9 pixels cut from the right keep the text
        // clear of it.
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();

        const auto arrowX = static_cast<float>(r.removeFromRight((int)arrowH).getX());
        const auto halfH = static_cast<float>(r.getCentreY());

        juce::Path path;
        path.startNewSubPath(arrowX, halfH - arrowH * 0.5f);
        path.lineTo(arrowX + arrowH * 0.6f, halfH);
        path.lineTo(arrowX, halfH + arrowH * 0.5f);

        g.strokePath(path, juce::PathStrokeType(2.0f));
    }

    r.removeFromRight(3);
    g.drawFittedText(text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        // A copy of the font already fitted to the row, so the shortcut shrinks along with the
        // text: 15 high beside a text of 20.
        auto shortcutFont = font;
        shortcutFont.setHeight(shortcutFont.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale(0.95f);
        g.setFont(shortcutFont);

        g.drawText(shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

CustomComboBoxLookAndFeel::CustomComboBoxLookAndFeel()
{
    setComboBoxColours(*this, palette::grey, palette::grey);
}

// --- CustomSliderLookAndFeel ------------------------------------------------

CustomSliderLookAndFeel::CustomSliderLookAndFeel()
{
    // Only the colours of the value's text box are set here: white digits with neither a box nor
    // an outline around them.
    setColour(juce::Slider::textBoxTextColourId, palette::white);
    setColour(juce::Slider::textBoxBackgroundColourId, palette::transparent);
    setColour(juce::Slider::textBoxHighlightColourId, palette::grey);
    setColour(juce::Slider::textBoxOutlineColourId, palette::transparent);
}

juce::Font CustomSliderLookAndFeel::getLabelFont(juce::Label& label)
{
    // The font is as high as the label, so the size of the text follows from the bounds the label
    // is given.
    return labelFont((float)label.getHeight());
}

// --- CustomLinearSliderLookAndFeel ------------------------------------------

CustomLinearSliderLookAndFeel::CustomLinearSliderLookAndFeel()
{
    setColour(juce::Slider::backgroundColourId, palette::darkGrey);
    // With a transparent track the stretch up to the value does not show, and the thumb alone
    // marks the position. A slider that sets its own track colour gets a visible stretch.
    setColour(juce::Slider::trackColourId, palette::transparent);
    setColour(juce::Slider::thumbColourId, palette::orange);
}

juce::Font CustomLinearSliderLookAndFeel::getLabelFont(juce::Label&)
{
    return labelFont(16.0f);
}

// Draws the groove, the stretch from the low end to the value, and the thumb, in that order, so
// that each lies on top of the one before. Both strokes and the thumb share one thickness.
void CustomLinearSliderLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width,
                                                     int height, float sliderPos, float, float,
                                                     juce::Slider::SliderStyle,
                                                     juce::Slider& slider)
{
    const auto horizontal = slider.isHorizontal();
    // Two fifths of the slider's shorter direction, at most 8 pixels: a horizontal slider 15 high
    // gets 6, and from 20 upwards the limit holds.
    const auto trackWidth =
        juce::jmin(8.0f, horizontal ? 0.4f * (float)height : 0.4f * (float)width);

    // The start is the low end of the range: the left edge, or the bottom for a vertical slider,
    // where y grows downwards and the maximum is at the top.
    const auto start =
        horizontal ? juce::Point<float>((float)x, (float)y + 0.5f * (float)height)
                   : juce::Point<float>((float)x + 0.5f * (float)width, (float)(y + height));
    const auto end = horizontal
                         ? juce::Point<float>((float)(x + width), (float)y + 0.5f * (float)height)
                         : juce::Point<float>((float)x + 0.5f * (float)width, (float)y);
    const auto value = horizontal ? juce::Point<float>(sliderPos, (float)y + 0.5f * (float)height)
                                  : juce::Point<float>((float)x + 0.5f * (float)width, sliderPos);

    juce::Path track;
    track.startNewSubPath(start);
    track.lineTo(end);
    g.setColour(slider.findColour(juce::Slider::backgroundColourId));
    g.strokePath(track, roundedStroke(trackWidth));

    juce::Path valueTrack;
    valueTrack.startNewSubPath(start);
    valueTrack.lineTo(value);
    g.setColour(slider.findColour(juce::Slider::trackColourId));
    g.strokePath(valueTrack, roundedStroke(trackWidth));

    auto thumbColour = slider.findColour(juce::Slider::thumbColourId);
    // Half opacity (0x80 of 0xff) marks a disabled slider; the groove keeps its colour.
    if (!slider.isEnabled()) thumbColour = thumbColour.withAlpha((juce::uint8)0x80);
    g.setColour(thumbColour);
    // The thumb's diameter equals the groove's thickness, so it fills the groove without standing
    // out from it.
    g.fillEllipse(juce::Rectangle<float>(trackWidth, trackWidth).withCentre(value));
}

// --- CustomRotarySliderLookAndFeel and Type1KnobLookAndFeel -----------------

CustomRotarySliderLookAndFeel::CustomRotarySliderLookAndFeel()
{
    setColour(juce::Slider::thumbColourId, palette::transparent);
    setColour(juce::Slider::rotarySliderFillColourId, palette::orange);
    setColour(juce::Slider::rotarySliderOutlineColourId, palette::darkGrey);
}

juce::Font CustomRotarySliderLookAndFeel::getLabelFont(juce::Label& label)
{
    return labelFont((float)label.getHeight());
}

Type1KnobLookAndFeel::Type1KnobLookAndFeel()
{
    setColour(juce::Slider::rotarySliderOutlineColourId, palette::darkGrey);
    setColour(juce::Slider::rotarySliderFillColourId, palette::orange);
    // This has to stay the same colour as the window background set in CustomDefaultLookAndFeel.
    // If only one of them changes, the notch in the knob's ring turns into a coloured mark.
    setColour(juce::Slider::thumbColourId, palette::windowBackground);
}

juce::Font Type1KnobLookAndFeel::getLabelFont(juce::Label& label)
{
    return labelFont((float)label.getHeight());
}

// Draws a ring over the whole rotary range and a short arc at the value's angle. The ring does not
// fill up with the value; only the short arc moves.
void Type1KnobLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                            float sliderPosProportional, float rotaryStartAngle,
                                            float rotaryEndAngle, juce::Slider& slider)
{
    // Linear between the two end angles, in radians: from 4 to 8, a proportion of 0.25 gives 5.
    const auto angle =
        rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    // The 10-pixel margin comes off each side. An area of 80 x 80 leaves 60 x 60, so the radius is
    // 30 and the line width min(12, 8) = 8.
    const auto bounds = juce::Rectangle<int>(x, y, width, height).toFloat().reduced(10.0f);
    const auto radius = 0.5f * juce::jmin(bounds.getWidth(), bounds.getHeight());
    const auto lineWidth = juce::jmin(0.4f * radius, 8.0f);
    const auto centre = bounds.getCentre();

    juce::Path ring;
    const auto ringRadius = radius - 0.5f * lineWidth;
    ring.addCentredArc(centre.x, centre.y, ringRadius, ringRadius, 0.0f, rotaryStartAngle,
                       rotaryEndAngle, true);
    // A disabled knob shows its ring in the outline colour instead of the fill colour; the pointer
    // stays the same.
    g.setColour(slider.findColour(slider.isEnabled() ? juce::Slider::rotarySliderFillColourId
                                                     : juce::Slider::rotarySliderOutlineColourId));
    g.strokePath(ring, roundedStroke(lineWidth));

    // The pointer, in the window's colour, reads as a notch cut into the ring.
    juce::Path pointer;
    const auto pointerRadius = radius - 1.2f * lineWidth;
    // Nine degrees to each side of the angle, before the rounded caps lengthen the arc.
    const auto halfWidth = juce::MathConstants<float>::pi / 20.0f;
    pointer.addCentredArc(centre.x, centre.y, pointerRadius, pointerRadius, 0.0f, angle - halfWidth,
                          angle + halfWidth, true);
    g.setColour(slider.findColour(juce::Slider::thumbColourId));
    g.strokePath(pointer, roundedStroke(1.2f * lineWidth));
}

// --- The meters -------------------------------------------------------------

ChannelMeterLookAndFeel::ChannelMeterLookAndFeel()
{
    // The transparent background lets whatever lies behind the meter show through its unfilled
    // part.
    setMeterColours(*this, palette::transparent, palette::grey, palette::transparent);
}

juce::Font ChannelMeterLookAndFeel::getLabelFont(juce::Label&)
{
    return labelFont(16.0f);
}

void ChannelMeterLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width,
                                               int height, float sliderPos, float, float,
                                               juce::Slider::SliderStyle, juce::Slider& slider)
{
    drawFlatBar(g, x, y, width, height, sliderPos, slider);
}

VolumeMeterLookAndFeel::VolumeMeterLookAndFeel()
{
    setMeterColours(*this, palette::darkGrey, palette::grey, palette::transparent);
}

juce::Font VolumeMeterLookAndFeel::getLabelFont(juce::Label&)
{
    return labelFont(16.0f);
}

// A hollow pill: here the background colour draws the outline, not a filled body, and the unfilled
// part stays see-through. The bar's 2-pixel inset leaves a gap between it and the outline.
void VolumeMeterLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width,
                                              int height, float sliderPos, float, float,
                                              juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto horizontal = slider.isHorizontal();

    g.setColour(slider.findColour(juce::Slider::trackColourId));
    fillInsetBar(g, x, y, width, height, sliderPos, horizontal);

    g.setColour(slider.findColour(juce::Slider::backgroundColourId));
    // The radius comes from the slider's full size, while the bar inside takes its radius from the
    // drawing area; the two differ when a text box uses part of the slider's thickness.
    g.drawRoundedRectangle(juce::Rectangle<int>(x, y, width, height).toFloat(),
                           pillRadius(slider.getWidth(), slider.getHeight(), horizontal), 1.0f);
}

LevelMeterLookAndFeel::LevelMeterLookAndFeel()
{
    setMeterColours(*this, palette::darkGrey, palette::cyan, palette::transparent);
}

juce::Font LevelMeterLookAndFeel::getLabelFont(juce::Label&)
{
    return labelFont(16.0f);
}

void LevelMeterLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height,
                                             float sliderPos, float, float,
                                             juce::Slider::SliderStyle, juce::Slider& slider)
{
    drawFlatBar(g, x, y, width, height, sliderPos, slider);

    // The frame runs around the whole component, text box included, and not just around the bar's
    // area. Its colour is transparent by default, so it shows only on a slider that sets its own
    // outline colour.
    g.setColour(slider.findColour(juce::Slider::textBoxOutlineColourId));
    g.drawRect(
        juce::Rectangle<float>(0.0f, 0.0f, (float)slider.getWidth(), (float)slider.getHeight()),
        1.0f);
}

VUMeterLookAndFeel::VUMeterLookAndFeel()
{
    setMeterColours(*this, palette::darkBlue, palette::cyan, palette::transparent);
}

juce::Font VUMeterLookAndFeel::getLabelFont(juce::Label&)
{
    return labelFont(16.0f);
}

// A filled pill with a bar that fades in from the left. The body is painted first because the
// start of the fade is transparent and lets it show through.
void VUMeterLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, float, float, juce::Slider::SliderStyle,
                                          juce::Slider& slider)
{
    const auto horizontal = slider.isHorizontal();
    const auto track = slider.findColour(juce::Slider::trackColourId);

    g.setColour(slider.findColour(juce::Slider::backgroundColourId));
    g.fillRoundedRectangle(juce::Rectangle<int>(x, y, width, height).toFloat(),
                           pillRadius(slider.getWidth(), slider.getHeight(), horizontal));

    // The fade runs across the width for vertical styles too.
    g.setGradientFill(juce::ColourGradient(track.withAlpha(0.0f), (float)x, 0.0f, track,
                                           0.8f * (float)width, 0.0f, false));
    // Filled with the gradient set just above, which is tied to the meter and not to the bar, so a
    // low value shows only its faint part. With x 0 and width 200 the colour is half opaque at 80
    // and full from 160 on.
    fillInsetBar(g, x, y, width, height, sliderPos, horizontal);
}

IntonationBarLookAndFeel::IntonationBarLookAndFeel()
{
    setMeterColours(*this, palette::darkGrey, palette::cyan, palette::darkBlue);
}

juce::Font IntonationBarLookAndFeel::getLabelFont(juce::Label&)
{
    return labelFont(16.0f);
}

// Draws a bar that grows from the middle to the left or to the right, for a value that deviates
// either way from a centre.
void IntonationBarLookAndFeel::drawLinearSlider(juce::Graphics& g, int x, int y, int width,
                                                int height, float sliderPos, float, float,
                                                juce::Slider::SliderStyle, juce::Slider& slider)
{
    // Only the horizontal form exists; for other styles nothing is painted, not even the
    // background.
    if (!slider.isHorizontal()) return;

    const auto background = slider.findColour(juce::Slider::backgroundColourId);
    const auto track = slider.findColour(juce::Slider::trackColourId);

    g.setColour(background);
    g.fillRect(x, y, width, height);

    // The middle of the drawing area counts as zero deviation, so the slider's range has to be
    // symmetrical for the bar to vanish at its middle value.
    const auto centre = (float)x + 0.5f * (float)width;

    if (centre > sliderPos)
    {
        juce::ColourGradient gradient(track, (float)x, 0.0f, background, centre, 0.0f, false);
        // The extra stop halfway keeps the outer half in the full track colour and confines the
        // fade to the inner half. With x 0 and width 200 it is solid from 0 to 50 and blends into
        // the background at 100; a value at 70 uncovers the stretch from 70 to 100.
        gradient.addColour(0.5, track);
        g.setGradientFill(gradient);
        g.fillRect(juce::Rectangle<float>(sliderPos, (float)y, centre - sliderPos, (float)height));
    }
    else
    {
        // The mirror image: background at the centre, full colour from halfway to the right edge.
        // A value exactly at the centre also comes here and fills a rectangle of width 0, so just
        // the background shows.
        juce::ColourGradient gradient(background, centre, 0.0f, track, (float)(x + width), 0.0f,
                                      false);
        gradient.addColour(0.5, track);
        g.setGradientFill(gradient);
        g.fillRect(juce::Rectangle<float>(centre, (float)y, sliderPos - centre, (float)height));
    }
}

juce::Label* IntonationBarLookAndFeel::createSliderTextBox(juce::Slider& slider)
{
    // The base class makes the label with its usual settings and only the alignment changes: the
    // end of the number stays in place as its number of digits varies.
    auto* textBox = juce::LookAndFeel_V4::createSliderTextBox(slider);
    textBox->setJustificationType(juce::Justification::right); // repaints only when it changes
    return textBox;
}
