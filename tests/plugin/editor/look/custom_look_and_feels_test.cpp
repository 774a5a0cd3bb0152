// The twelve look-and-feel classes, rendered headless into images: their colour
// tables, fonts, cursors and the rules of their drawings (colours at chosen pixels,
// bar extents at minimum and maximum, the disabled knob), and one sheet of all
// twelve saved in the build folder for a person to look at.
#include <gtest/gtest.h>

#include <BinaryData.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "editor/look/CustomLookAndFeels.h"
#include "resources/EmbeddedTypefaces.h"
#include "support/colour_near.h"

#include <functional>
#include <map>
#include <tuple>
#include <memory>
#include <vector>

namespace
{
// The palette is written out here instead of being asked from the look classes, so a colour
// changed in a class shows up as a failing pixel or table entry and cannot change the expectation
// along with it.
const juce::Colour darkest{0xff141c21}, windowBackground{0xff182229}, darkBlue{0xff1c3644},
    darkGrey{0xff202b32}, grey{0xff495d67}, cyan{0xff09a3c3}, orange{0xfff9a555}, white{0xffffffff};
constexpr float pi = juce::MathConstants<float>::pi;

// The optional third argument is the tolerance handed to near(); ##__VA_ARGS__ drops the comma
// when it is left out. On failure the message evaluates actual and expected a second time, so both
// have to be expressions that may be repeated, such as a pixel read or a redraw.
#define EXPECT_NEAR_COLOUR(actual, expected, ...)                                                  \
    EXPECT_TRUE(near(actual, expected, ##__VA_ARGS__))                                             \
        << "got " << (actual).toDisplayString(true) << ", want "                                   \
        << (expected).toDisplayString(true)

// A transparent image with whatever `draw` paints into it.
juce::Image drawn(int width, int height, const std::function<void(juce::Graphics&)>& draw)
{
    // The last argument clears the image to transparent. The tests rely on this: a pixel with
    // alpha 0 means that nothing was painted there.
    juce::Image image(juce::Image::ARGB, width, height, true);
    juce::Graphics g(image);
    draw(g);
    return image;
}

// Paints the component and its children straight into an image of its own size, which needs no
// window. The component must have its bounds first, since they decide the size of the image.
juce::Image painted(juce::Component& component)
{
    return drawn(component.getWidth(), component.getHeight(),
                 [&](juce::Graphics& g) { component.paintEntireComponent(g, false); });
}

// Stops at the first pixel that breaks the rule. An image without pixels passes, so the size has
// to be right for the result to mean anything.
bool allPixels(const juce::Image& image, const std::function<bool(juce::Colour)>& rule)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (!rule(image.getPixelAt(x, y))) return false;
    return true;
}

// The clipped image covers only the part of the area that overlaps the source, so an area reaching
// past the edge is tested on that part alone, and one that misses the image altogether passes.
bool allPixelsIn(const juce::Image& image, juce::Rectangle<int> area,
                 const std::function<bool(juce::Colour)>& rule)
{
    return allPixels(image.getClippedImage(area), rule);
}

// Exact comparison without a tolerance: both images must come from the same renderer at the same
// size, and a different size already counts as a difference.
bool sameImage(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds()) return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y)) return false;
    return true;
}

// What `look` draws for `slider` into an image of the slider's size, with the drawing area
// at x, y, width, height and the value at `position` (the looks ignore the minimum and
// maximum positions).
juce::Image drawnLinearSlider(juce::LookAndFeel& look, juce::Slider& slider, int x, int y,
                              int width, int height, float position)
{
    // Calls the look directly, so the position is a pixel coordinate chosen by the test. This
    // bypasses the slider's own conversion from value to position and the border it keeps around
    // bar styles, both of which apply when painted() is used.
    return drawn(slider.getWidth(), slider.getHeight(), [&](juce::Graphics& g) {
        look.drawLinearSlider(g, x, y, width, height, position, 0.0f, 0.0f, slider.getSliderStyle(),
                              slider);
    });
}

// A slider that uses `look` for as long as it lives (declare the look first).
struct LookedSlider
{
    LookedSlider(juce::LookAndFeel& look, juce::Slider::SliderStyle style, int width, int height,
                 juce::Slider::TextEntryBoxPosition textBox = juce::Slider::NoTextBox)
        : slider(style, textBox)
    {
        // The slider only refers to the look and does not own it. The look is set before the
        // bounds, so the layout done for the new size already goes through it.
        slider.setLookAndFeel(&look);
        slider.setBounds(0, 0, width, height);
        slider.setVisible(true);
    }
    // Runs before the slider member is destroyed and, with the look declared first, while the look
    // still exists, so no component is left referring to a look that is gone.
    ~LookedSlider() { slider.setLookAndFeel(nullptr); }

    // Sets the value silently and paints the result. A slider clamps its value to its range, which
    // is 0 to 10 until set otherwise, so setRange has to come before the first call.
    juce::Image at(double value)
    {
        slider.setValue(value, juce::dontSendNotification);
        return painted(slider);
    }

    juce::Slider slider;
};

// Installs a look as the process-wide default for one test. Fonts found by name
// are cached by the framework across the whole run, so the cache starts empty.
struct ScopedDefaultLook
{
    explicit ScopedDefaultLook(juce::LookAndFeel& look)
    {
        // The look is installed before the cache is emptied, so that whatever is looked up by name
        // from here on is resolved through this look and not taken from an earlier test's entries.
        juce::LookAndFeel::setDefaultLookAndFeel(&look);
        juce::Typeface::clearTypefaceCache();
    }
    ~ScopedDefaultLook()
    {
        // A null default makes JUCE fall back to its own look. The cache is emptied again because
        // it may hold faces found through the look being removed, which would otherwise serve
        // later tests. Declare this object after its look, so that it is destroyed first.
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
        juce::Typeface::clearTypefaceCache();
    }
};

// Alert windows size themselves against the monitor they would open on. Headless
// the framework knows no monitor, so the tests that build one describe a single
// 1280 x 800 monitor to it, as a window system would.
void describeAMonitorWhenHeadless()
{
    // getDisplays() hands out a const reference and the list is edited in place, hence the cast.
    // The added monitor stays for the rest of the process: a second call finds the list filled and
    // returns, and a machine with a real monitor keeps its own description.
    auto& displays = const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays());
    if (!displays.displays.isEmpty()) return;
    juce::Displays::Display monitor;
    monitor.isMain = true;
    monitor.totalArea = monitor.userArea = {0, 0, 1280, 800};
    monitor.scale = 1.0;
    monitor.dpi = 96.0;
    displays.displays.add(monitor);
}

// --- Colour tables ----------------------------------------------------------

struct ColourTable
{
    // One row of the colour test: the class name for the failure trace, a factory for a fresh
    // look, and the colours expected of it. The list may name an identifier twice, in which case
    // the later entry counts.
    const char* name;
    std::function<std::unique_ptr<juce::LookAndFeel>()> make;
    std::vector<std::pair<int, juce::uint32>> colours; // numeric identifier, ARGB
};

// Hides the concrete class behind a common factory type, so that looks of different classes can
// sit in one table and each is built only when its row is tested.
template <typename Look> std::function<std::unique_ptr<juce::LookAndFeel>()> maker()
{
    return [] { return std::make_unique<Look>(); };
}

// Shared by the default, popup-menu and combo-box tables, and also copied onto a stock framework
// look in the menu drawing test, where both looks must have the same colours for their images to
// match.
const std::vector<std::pair<int, juce::uint32>> popupMenuColours = {{0x1000700, 0xff495d67},
                                                                    {0x1000601, 0xff141c21},
                                                                    {0x1000600, 0xff202b32},
                                                                    {0x1000900, 0xff141c21},
                                                                    {0x1000800, 0xffffffff}};

// The common start of all nine slider and meter tables. A class that departs from it appends its
// own entry for the same identifier, as the intonation bar does for 0x1001700.
const std::vector<std::pair<int, juce::uint32>> sliderTextBoxColours = {{0x1001400, 0xffffffff},
                                                                        {0x1001500, 0x00000000},
                                                                        {0x1001600, 0xff495d67},
                                                                        {0x1001700, 0x00000000}};

// The base is taken by value, so the shared tables stay unchanged. For example, the intonation
// bar's list ends up with 0x1001700 twice, first as 0x00000000 from the base and then as
// 0xff1c3644, and the second is the one expected.
std::vector<std::pair<int, juce::uint32>>
plus(std::vector<std::pair<int, juce::uint32>> base,
     const std::vector<std::pair<int, juce::uint32>>& more)
{
    // Later entries win, as a later setColour does.
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

TEST(LookColours, EveryClassSetsItsTableOverItsBase)
{
    const std::vector<ColourTable> tables = {
        {"CustomDefaultLookAndFeel", maker<CustomDefaultLookAndFeel>(),
         plus({{0x1005700, 0xff182229},
               {0x1000e00, 0xff495d67},
               {0x1000b00, 0x00000000},
               {0x1000f00, 0xff09a3c3},
               {0x1000c00, 0x00000000},
               {0x1000a00, 0xffffffff}},
              plus(popupMenuColours, {{0x1004012, 0x00000000},
                                      {0x1001800, 0xff141c21},
                                      {0x1001820, 0xff202b32},
                                      {0x1001810, 0xffffffff},
                                      {0x1001900, 0xff202b32},
                                      {0x1001a00, 0xff495d67},
                                      {0x1000100, 0xff495d67},
                                      {0x1000101, 0xff141c21},
                                      {0x1000102, 0xff202b32},
                                      {0x1000103, 0xffffffff},
                                      {0x1001b00, 0xff141c21},
                                      {0x1001c10, 0x00000000},
                                      {0x1001c00, 0xffffffff}}))},
        {"CustomPopupMenuLookAndFeel", maker<CustomPopupMenuLookAndFeel>(), popupMenuColours},
        {"CustomComboBoxLookAndFeel", maker<CustomComboBoxLookAndFeel>(),
         plus(popupMenuColours, {{0x1000e00, 0xff495d67},
                                 {0x1000b00, 0x00000000},
                                 {0x1000f00, 0xff09a3c3},
                                 {0x1000c00, 0xff495d67},
                                 {0x1000a00, 0xff495d67}})},
        {"CustomSliderLookAndFeel", maker<CustomSliderLookAndFeel>(), sliderTextBoxColours},
        {"CustomLinearSliderLookAndFeel", maker<CustomLinearSliderLookAndFeel>(),
         plus(sliderTextBoxColours,
              {{0x1001200, 0xff202b32}, {0x1001310, 0x00000000}, {0x1001300, 0xfff9a555}})},
        {"CustomRotarySliderLookAndFeel", maker<CustomRotarySliderLookAndFeel>(),
         plus(sliderTextBoxColours,
              {{0x1001300, 0x00000000}, {0x1001311, 0xfff9a555}, {0x1001312, 0xff202b32}})},
        {"Type1KnobLookAndFeel", maker<Type1KnobLookAndFeel>(),
         plus(sliderTextBoxColours,
              {{0x1001312, 0xff202b32}, {0x1001311, 0xfff9a555}, {0x1001300, 0xff182229}})},
        {"ChannelMeterLookAndFeel", maker<ChannelMeterLookAndFeel>(),
         plus(sliderTextBoxColours,
              {{0x1001200, 0x00000000}, {0x1001310, 0xff495d67}, {0x1001700, 0x00000000}})},
        {"VolumeMeterLookAndFeel", maker<VolumeMeterLookAndFeel>(),
         plus(sliderTextBoxColours,
              {{0x1001200, 0xff202b32}, {0x1001310, 0xff495d67}, {0x1001700, 0x00000000}})},
        {"LevelMeterLookAndFeel", maker<LevelMeterLookAndFeel>(),
         plus(sliderTextBoxColours,
              {{0x1001200, 0xff202b32}, {0x1001310, 0xff09a3c3}, {0x1001700, 0x00000000}})},
        {"VUMeterLookAndFeel", maker<VUMeterLookAndFeel>(),
         plus(sliderTextBoxColours,
              {{0x1001200, 0xff1c3644}, {0x1001310, 0xff09a3c3}, {0x1001700, 0x00000000}})},
        {"IntonationBarLookAndFeel", maker<IntonationBarLookAndFeel>(),
         plus(sliderTextBoxColours,
              {{0x1001200, 0xff202b32}, {0x1001310, 0xff09a3c3}, {0x1001700, 0xff1c3644}})},
    };

    for (const auto& table : tables)
    {
        SCOPED_TRACE(table.name);
        const auto look = table.make();
        // The map folds repeated identifiers into the last value given. Checking the raw list
        // would fail on overridden entries, since a look holds just one colour for an identifier.
        std::map<int, juce::uint32> expected;
        for (const auto& [id, argb] : table.colours)
            expected[id] = argb;
        for (const auto& [id, argb] : expected)
        {
            // Checked apart from the value because several expected colours are 0x00000000: this
            // tells a colour deliberately set to transparent from one that was never set, for
            // which findColour would only return a fallback.
            EXPECT_TRUE(look->isColourSpecified(id)) << std::hex << id;
            EXPECT_EQ(look->findColour(id).getARGB(), argb) << std::hex << id;
        }
    }
}

TEST(LookColours, NumericIdentifiersAreTheFrameworksNames)
{
    // The tables above use the numbers; these are the names the classes set.
    EXPECT_EQ(juce::ResizableWindow::backgroundColourId, 0x1005700);
    // The enum names come from the JUCE headers, so if a framework update renumbered one of these
    // identifiers, the failure would appear here by name instead of as a puzzling wrong colour in
    // the tables.
    EXPECT_EQ(juce::DrawableButton::backgroundOnColourId, 0x1004012);
    EXPECT_EQ(juce::TooltipWindow::outlineColourId, 0x1001c10);
    EXPECT_EQ(juce::Slider::trackColourId, 0x1001310);
    EXPECT_EQ(juce::Slider::rotarySliderFillColourId, 0x1001311);
    EXPECT_EQ(juce::Slider::rotarySliderOutlineColourId, 0x1001312);
    EXPECT_EQ(juce::PopupMenu::headerTextColourId, 0x1000601);
}

// --- Fonts ------------------------------------------------------------------

TEST(LookFonts, DefaultLookDrawsUnnamedFontsInTheEmbeddedSansSerifFace)
{
    CustomDefaultLookAndFeel look;
    // Compares addresses, not names, so a second copy of the same face would fail. The bold
    // request at 20 pixels in the next check must give the very same object: neither height nor
    // style changes the face for an unnamed font.
    EXPECT_EQ(look.getTypefaceForFont(juce::Font(14.0f)).get(), firaSansBookTypeface().get());
    EXPECT_EQ(look.getTypefaceForFont(juce::Font(20.0f, juce::Font::bold)).get(),
              firaSansBookTypeface().get());

    const ScopedDefaultLook installed(look);
    // Here the request goes through juce::Font itself, which asks the installed default look for
    // its typeface; the two checks above asked the look directly and did not need it installed.
    EXPECT_EQ(juce::Font(14.0f).getTypefacePtr().get(), firaSansBookTypeface().get());
    // A face that is neither embedded nor the default is left to the framework.
    EXPECT_NE(juce::Font("DejaVu Sans", 14.0f, juce::Font::plain).getTypefacePtr().get(),
              firaSansBookTypeface().get());
}

TEST(LookFonts, ProductLabelFontFindsTheBoldDisplayFaceByFamilyAndStyle)
{
    CustomDefaultLookAndFeel look;
    // Needed for the lookup below: once the font carries only a family and a style,
    // getTypefacePtr() resolves them through the default look. Without this look installed the
    // embedded bold face would not be offered.
    const ScopedDefaultLook installed(look);

    // Family from the regular display face, then the style "Bold" without a typeface object.
    const auto font = juce::Font(norseRegularTypeface())
                          .withTypefaceStyle("Bold")
                          .withHeight(22.0f)
                          .withExtraKerningFactor(0.1f);
    // Changing the style must keep the family name, because family and style together are what
    // selects the bold face. The height and kerning are set after the style and have to survive
    // the lookup as well.
    EXPECT_EQ(font.getTypefaceName(), norseRegularTypeface()->getName());
    EXPECT_EQ(font.getTypefacePtr().get(), norseBoldTypeface().get());
    EXPECT_FLOAT_EQ(font.getHeight(), 22.0f);
    EXPECT_FLOAT_EQ(font.getExtraKerningFactor(), 0.1f);
}

TEST(LookFonts, TwoDefaultLooksShareTheTypefacesAndOutliveEachOther)
{
    // Held by pointer so that it can be destroyed in the middle of the test while the second look
    // lives on.
    auto first = std::make_unique<CustomDefaultLookAndFeel>();
    CustomDefaultLookAndFeel second;
    const juce::Font plain(14.0f);
    // This reference-counted pointer keeps the typeface alive after the first look is gone, so the
    // later address comparison is made against a living object and not against memory that may
    // have been reused.
    const auto face = first->getTypefaceForFont(plain);
    EXPECT_EQ(face.get(), second.getTypefaceForFont(plain).get());

    first.reset();
    EXPECT_EQ(second.getTypefaceForFont(plain).get(), face.get());
    // Measuring a string makes the face do real work, which shows that it is still usable after
    // the look that handed it out was destroyed.
    EXPECT_GT(juce::Font(face).withHeight(14.0f).getStringWidthFloat("Sangvik"), 0.0f);
}

TEST(LookFonts, LabelFontsAreTheLightFaceAtTheirHeights)
{
    // One look and the height its label font should have. A fixedHeight of 0 marks the three looks
    // whose font follows the label; the other six use 16 whatever the label measures.
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<juce::LookAndFeel>()> make;
        float fixedHeight; // 0: the label's own height
    };
    const Case cases[] = {
        {"CustomSliderLookAndFeel", maker<CustomSliderLookAndFeel>(), 0.0f},
        {"CustomRotarySliderLookAndFeel", maker<CustomRotarySliderLookAndFeel>(), 0.0f},
        {"Type1KnobLookAndFeel", maker<Type1KnobLookAndFeel>(), 0.0f},
        {"CustomLinearSliderLookAndFeel", maker<CustomLinearSliderLookAndFeel>(), 16.0f},
        {"ChannelMeterLookAndFeel", maker<ChannelMeterLookAndFeel>(), 16.0f},
        {"VolumeMeterLookAndFeel", maker<VolumeMeterLookAndFeel>(), 16.0f},
        {"LevelMeterLookAndFeel", maker<LevelMeterLookAndFeel>(), 16.0f},
        {"VUMeterLookAndFeel", maker<VUMeterLookAndFeel>(), 16.0f},
        {"IntonationBarLookAndFeel", maker<IntonationBarLookAndFeel>(), 16.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto look = c.make();
        // Two heights, neither of them 16, tell the rules apart: a font that follows its label
        // must give 24 and then 31, while a fixed one must give 16 both times. With one height, a
        // constant 24 would pass for following.
        for (const int labelHeight : {24, 31})
        {
            juce::Label label;
            label.setSize(48, labelHeight);
            const auto font = look->getLabelFont(label);
            EXPECT_FLOAT_EQ(font.getHeight(),
                            c.fixedHeight > 0.0f ? c.fixedHeight : (float)labelHeight);
            EXPECT_EQ(font.getTypefacePtr().get(), dinProLightTypeface().get());
        }
    }
}

TEST(LookFonts, SliderTextBoxesAreDrawnInTheLabelFont)
{
    VUMeterLookAndFeel look;
    LookedSlider vu(look, juce::Slider::LinearBar, 200, 24, juce::Slider::TextBoxRight);
    // Gives the text box a definite size of 80 x 24. The box is 24 high but its font must be 16,
    // so a font that took the label's height would be noticed.
    vu.slider.setTextBoxStyle(juce::Slider::TextBoxRight, false, 80, 24);
    // The text box is the slider's first child. The cast and the fatal check after it guard the
    // dereference, in case the slider was built without a box or another child came first.
    auto* textBox = dynamic_cast<juce::Label*>(vu.slider.getChildComponent(0));
    ASSERT_NE(textBox, nullptr);
    // Asks through the label's own getLookAndFeel(), which climbs to the slider for a look. This
    // shows that a look set on the slider also reaches its text box, and not just that the look
    // would answer correctly if asked.
    const auto font = textBox->getLookAndFeel().getLabelFont(*textBox);
    EXPECT_FLOAT_EQ(font.getHeight(), 16.0f);
    EXPECT_EQ(font.getTypefacePtr().get(), dinProLightTypeface().get());
}

// --- Cursors, alert windows and text boxes -----------------------------------

TEST(LookCursors, PopupMenuLooksShowThePointingHandForEveryComponent)
{
    CustomComboBoxLookAndFeel look;
    juce::ComboBox comboBox;
    juce::Component plain;
    comboBox.setLookAndFeel(&look);
    // Asked once through the combo box, to show that its look is the one consulted, and once on
    // the look with a bare component, to show that the answer does not depend on the component's
    // type.
    EXPECT_TRUE(comboBox.getLookAndFeel().getMouseCursorFor(comboBox) ==
                juce::MouseCursor::PointingHandCursor);
    EXPECT_TRUE(look.getMouseCursorFor(plain) == juce::MouseCursor::PointingHandCursor);
    comboBox.setLookAndFeel(nullptr);
}

TEST(LookCursors, AlertWindowButtonsShowThePointingHandAndTheWindowIsOtherwiseTheFrameworks)
{
    describeAMonitorWhenHeadless();
    CustomDefaultLookAndFeel look;
    const ScopedDefaultLook installed(look);
    // A stock framework look for comparison. Fonts resolve their faces through the installed
    // default look whichever look builds the window, so both windows measure their text in the
    // same faces and their bounds can be compared.
    juce::LookAndFeel_V4 framework;

    // The three captions are passed each time and the count decides how many become buttons, so
    // the pass with 1 must yield one button although three texts were given.
    for (int buttons = 1; buttons <= 3; ++buttons)
    {
        SCOPED_TRACE(buttons);
        const auto alertBy = [&](juce::LookAndFeel& lf) {
            // createAlertWindow returns a raw pointer that the caller owns; the unique_ptr deletes
            // the window at the end of each pass.
            return std::unique_ptr<juce::AlertWindow>(lf.createAlertWindow(
                "Failure", "An internal error has occurred during conversion.", "Okay", "Report",
                "Cancel", juce::MessageBoxIconType::WarningIcon, buttons, nullptr));
        };
        const auto window = alertBy(look);
        const auto reference = alertBy(framework);

        EXPECT_EQ(window->getBounds(), reference->getBounds());
        EXPECT_EQ(window->getNumButtons(), buttons);
        // Counted so that the cursor check cannot pass by finding no text button among the
        // children at all.
        int found = 0;
        for (auto* child : window->getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*>(child))
            {
                ++found;
                EXPECT_TRUE(button->getMouseCursor() == juce::MouseCursor::PointingHandCursor)
                    << button->getButtonText();
            }
        }
        EXPECT_EQ(found, buttons);
        // The counter-check: the framework's own buttons do not show the pointing hand, so the
        // cursor seen above must come from the custom look.
        for (auto* child : reference->getChildren())
        {
            if (auto* button = dynamic_cast<juce::TextButton*>(child))
            {
                EXPECT_FALSE(button->getMouseCursor() == juce::MouseCursor::PointingHandCursor);
            }
        }
    }
}

TEST(LookTextBoxes, IntonationBarTextIsRightJustifiedAndOthersKeepTheFrameworksCentre)
{
    IntonationBarLookAndFeel intonation;
    VUMeterLookAndFeel vu;
    juce::Slider slider(juce::Slider::LinearBar, juce::Slider::TextBoxRight);
    // createSliderTextBox returns a new label that belongs to the caller, so it is held here. The
    // slider serves only as the argument and keeps its own look and text box.
    const std::unique_ptr<juce::Label> right(intonation.createSliderTextBox(slider));
    const std::unique_ptr<juce::Label> centred(vu.createSliderTextBox(slider));
    EXPECT_EQ(right->getJustificationType(), juce::Justification(juce::Justification::right));
    EXPECT_EQ(centred->getJustificationType(), juce::Justification(juce::Justification::centred));

    // And the slider given the look builds its text box through it.
    LookedSlider bar(intonation, juce::Slider::LinearBar, 200, 24, juce::Slider::TextBoxLeft);
    auto* textBox = dynamic_cast<juce::Label*>(bar.slider.getChildComponent(0));
    ASSERT_NE(textBox, nullptr);
    EXPECT_EQ(textBox->getJustificationType(), juce::Justification(juce::Justification::right));
}

// --- Meters -----------------------------------------------------------------

TEST(ChannelMeter, DrawsNothingAtItsMinimumAndFillsEverythingAtItsMaximum)
{
    ChannelMeterLookAndFeel look;
    // Both orientations run through the same checks with the sides swapped: 120 x 12 for the
    // horizontal meter and 12 x 120 for the vertical one.
    for (const auto style : {juce::Slider::LinearBar, juce::Slider::LinearBarVertical})
    {
        const bool horizontal = style == juce::Slider::LinearBar;
        SCOPED_TRACE(horizontal ? "horizontal" : "vertical");
        LookedSlider meter(look, style, horizontal ? 120 : 12, horizontal ? 12 : 120);
        meter.slider.setRange(-100.0, 0.0);

        // Bar styles draw inside a border of 1 pixel.
        const auto inside = meter.slider.getLocalBounds().reduced(1);
        // The whole image is tested, border included. That works because this look's text-box
        // outline is transparent, so the frame the slider draws around a bar leaves no trace.
        EXPECT_TRUE(allPixels(meter.at(-100.0), [](juce::Colour p) { return p.getAlpha() == 0; }));
        const auto full = meter.at(0.0);
        EXPECT_TRUE(allPixelsIn(full, inside, [](juce::Colour p) { return p == grey; }));
        EXPECT_EQ(full.getPixelAt(0, 0).getAlpha(), 0);

        // Halfway the bar covers the half nearest its origin: left, or bottom.
        const auto half = meter.at(-50.0);
        // The value -50 is the middle of -100 to 0, so the bar ends near pixel 60 of 120. The
        // horizontal samples lie at x 30 and 90; the vertical ones at y 90 and 30, because y grows
        // downwards while the bar grows upwards.
        const auto covered = horizontal ? half.getPixelAt(30, 6) : half.getPixelAt(6, 90);
        const auto uncovered = horizontal ? half.getPixelAt(90, 6) : half.getPixelAt(6, 30);
        EXPECT_EQ(covered, grey);
        EXPECT_EQ(uncovered.getAlpha(), 0);
    }
}

TEST(LevelMeter, DrawsTheFlatBarThenOutlinesTheWholeSlider)
{
    LevelMeterLookAndFeel look;
    LookedSlider meter(look, juce::Slider::LinearBar, 120, 12);
    meter.slider.setRange(-100.0, 0.0);

    const auto empty = meter.at(-100.0);
    EXPECT_EQ(empty.getPixelAt(60, 6), darkGrey);
    EXPECT_EQ(meter.at(0.0).getPixelAt(60, 6), cyan);

    // The outline is in the text-box outline colour, transparent in this look.
    EXPECT_EQ(empty.getPixelAt(60, 0).getAlpha(), 0);
    // A colour set on the slider itself takes precedence over the look's, which makes the
    // otherwise invisible outline show without changing the look.
    meter.slider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::red);
    const auto outlined = meter.at(-100.0);
    // The middle of each side of the 120 x 12 slider: top, left, right and bottom. The outermost
    // pixels are used because the outline must follow the whole slider and not the drawing area,
    // which starts one pixel further in.
    for (const auto& point : {juce::Point<int>(60, 0), juce::Point<int>(0, 6),
                              juce::Point<int>(119, 6), juce::Point<int>(60, 11)})
        EXPECT_NEAR_COLOUR(outlined.getPixelAt(point.x, point.y), juce::Colours::red);
    EXPECT_EQ(outlined.getPixelAt(60, 6), darkGrey);
}

TEST(VolumeMeter, DrawsAnInsetPillBarInsideAnOutlineAndNoBackground)
{
    VolumeMeterLookAndFeel look;
    LookedSlider meter(look, juce::Slider::LinearBar, 120, 12);
    meter.slider.setRange(-100.0, 0.0);

    // Inside the bar border the drawing area is (1, 1, 118, 10); its outline runs along y = 1.
    const auto empty = meter.at(-100.0);
    EXPECT_EQ(empty.getPixelAt(60, 6).getAlpha(), 0);
    // The track colour has red 0x49 and the outline 0x20, so a limit of 0x30 separates them: any
    // clearly visible pixel of the bar would fail, while the outline passes. Pixels with alpha
    // below 64 are ignored as faint edges.
    EXPECT_TRUE(allPixels(empty, [](juce::Colour p) {
        return p.getAlpha() < 64 || p.getRed() < 0x30;
    })) << "no track colour at the minimum";
    // The curved outline is antialiased, so its pixels are partly transparent. Setting the alpha
    // to 1 leaves only the colour to compare, with a tolerance of 8; the next check then makes
    // sure that the pixel was drawn at all.
    EXPECT_NEAR_COLOUR(empty.getPixelAt(60, 1).withAlpha(1.0f), darkGrey, 8);
    EXPECT_GT(empty.getPixelAt(60, 1).getAlpha(), 64);

    const auto full = meter.at(0.0);
    // The drawing area covers rows 1 to 10. With 2 pixels taken off above and below, the bar fills
    // rows 3 to 8, which is why rows 2 and 9 must be transparent and rows 3 and 8 full colour.
    EXPECT_EQ(full.getPixelAt(60, 6), grey);
    EXPECT_EQ(full.getPixelAt(60, 2).getAlpha(), 0); // the inset between outline and bar
    EXPECT_EQ(full.getPixelAt(60, 3), grey);
    EXPECT_EQ(full.getPixelAt(60, 8), grey);
    EXPECT_EQ(full.getPixelAt(60, 9).getAlpha(), 0);
}

TEST(VUMeter, KeepsItsPillAtTheMinimumAndFadesItsBarInFromTheLeft)
{
    VUMeterLookAndFeel look;
    LookedSlider meter(look, juce::Slider::LinearBar, 100, 12);
    meter.slider.setRange(-20.0, 5.0);

    const auto empty = meter.at(-20.0);
    EXPECT_EQ(empty.getPixelAt(50, 6), darkBlue);
    EXPECT_EQ(empty.getPixelAt(0, 0).getAlpha(), 0); // rounded corner

    // A bar shorter than its 4 pixels of inset is not drawn at all.
    const auto drawAt = [&](float position) {
        return drawnLinearSlider(look, meter.slider, 0, 0, 100, 12, position);
    };
    EXPECT_TRUE(sameImage(drawAt(3.0f), drawAt(0.0f)));
    EXPECT_FALSE(sameImage(drawAt(5.0f), drawAt(0.0f)));

    // The gradient runs from transparent at x to the full track colour at 0.8 of the width.
    const auto full = meter.at(5.0);
    EXPECT_NEAR_COLOUR(full.getPixelAt(90, 6), cyan);
    // Pixel 40 has its centre at 40.5, and a ramp of 80 pixels gives a share of 40.5 / 80 = 0.51.
    // Painted through the slider, the area starts at x 1 and is 98 wide, so the real ramp is
    // slightly shorter; the tolerance of 4 absorbs that.
    EXPECT_NEAR_COLOUR(full.getPixelAt(40, 6), darkBlue.interpolatedWith(cyan, 40.5f / 80.0f), 4);
    EXPECT_NEAR_COLOUR(full.getPixelAt(3, 6), darkBlue, 12);

    // For a vertical meter the fade still runs across, not along.
    LookedSlider vertical(look, juce::Slider::LinearBarVertical, 12, 100);
    vertical.slider.setRange(-20.0, 5.0);
    const auto upright = vertical.at(5.0);
    // At the maximum the bar covers both y 30 and y 70, so equal colours there show no change
    // along the meter, while columns 4 and 9 of the same row must differ.
    EXPECT_EQ(upright.getPixelAt(4, 30), upright.getPixelAt(4, 70));
    EXPECT_NE(upright.getPixelAt(4, 50), upright.getPixelAt(9, 50));
}

TEST(IntonationBar, GrowsFromTheCentreDarkestAtTheCentre)
{
    IntonationBarLookAndFeel look;
    LookedSlider bar(look, juce::Slider::LinearBar, 202, 12);
    bar.slider.setRange(-100.0, 100.0);

    // The bar draws inside the framework's 1-pixel border (the text-box outline
    // colour, for a bar without a text box); x runs 1 to 201, the centre is 101.
    const auto inside = bar.slider.getLocalBounds().reduced(1);
    const auto centred = bar.at(0.0);
    EXPECT_TRUE(allPixelsIn(centred, inside, [](juce::Colour p) { return p == darkGrey; }));
    // The corner belongs to the framework's border, not to the bar. This look is the only one here
    // with a visible text-box outline, so the background check above has to leave that one pixel
    // out on every side.
    EXPECT_EQ(centred.getPixelAt(0, 0), darkBlue);

    // Called directly with a width of 202, the centre is 202 / 2 = 101, exactly the position
    // given. The bar then has no width, and the gradient, whose two ends coincide, must leave no
    // mark.
    const auto flat = drawnLinearSlider(look, bar.slider, 0, 0, 202, 12, 101.0f);
    EXPECT_TRUE(
        allPixels(flat, [](juce::Colour p) { return p == darkGrey; })); // a rectangle of width 0

    // From the left end (x 1) to the centre: track colour up to halfway, then fading to the
    // background.
    const auto lowest = bar.at(-100.0);
    EXPECT_NEAR_COLOUR(lowest.getPixelAt(2, 5), cyan);
    EXPECT_NEAR_COLOUR(lowest.getPixelAt(45, 5), cyan);
    // The bar spans x 1 to 101 and fades over its second half, 51 to 101. Pixel 76 has its centre
    // at 76.5, so (76.5 - 51) / 50 = 0.51 of the way to the background.
    EXPECT_NEAR_COLOUR(lowest.getPixelAt(76, 5), cyan.interpolatedWith(darkGrey, 0.51f), 4);
    EXPECT_NEAR_COLOUR(lowest.getPixelAt(100, 5), darkGrey, 4);
    EXPECT_EQ(lowest.getPixelAt(150, 5), darkGrey);

    // The mirror image: the bar runs from 101 to 201 and is solid from 151 on, so x 157 already
    // has the full track colour, x 101 is almost background, and the left half at x 50 stays
    // untouched.
    const auto highest = bar.at(100.0);
    EXPECT_NEAR_COLOUR(highest.getPixelAt(199, 5), cyan);
    EXPECT_NEAR_COLOUR(highest.getPixelAt(157, 5), cyan);
    EXPECT_NEAR_COLOUR(highest.getPixelAt(101, 5), darkGrey, 4);
    EXPECT_EQ(highest.getPixelAt(50, 5), darkGrey);
}

TEST(IntonationBar, DrawsNothingForAVerticalStyle)
{
    IntonationBarLookAndFeel look;
    LookedSlider bar(look, juce::Slider::LinearBarVertical, 10, 200);
    bar.slider.setRange(-100.0, 100.0);
    // One value at the end of the range and one between centre and maximum, so that on a
    // horizontal bar both would have drawn something; the empty inside is therefore due to the
    // style and not to a centred value.
    for (const double value : {-100.0, 50.0})
    {
        const auto image = bar.at(value);
        EXPECT_TRUE(allPixelsIn(image, bar.slider.getLocalBounds().reduced(1),
                                [](juce::Colour p) { return p.getAlpha() == 0; }));
        EXPECT_EQ(image.getPixelAt(0, 100), darkBlue); // only the framework's own border
    }
}

// --- Linear slider and knobs -------------------------------------------------

TEST(LinearSlider, DrawsTheTrackTheValueTrackAndTheThumb)
{
    CustomLinearSliderLookAndFeel look;
    LookedSlider horizontal(look, juce::Slider::LinearHorizontal, 200, 20);
    // The drawing area is inset by 10 pixels at each end of the 200-pixel slider and the thumb
    // position is 100, so x 50 samples the value side and x 150 the remaining track.
    auto image = drawnLinearSlider(look, horizontal.slider, 10, 0, 180, 20, 100.0f);
    EXPECT_EQ(image.getPixelAt(150, 10), darkGrey);
    EXPECT_EQ(image.getPixelAt(50, 10), darkGrey); // the value track is transparent in this look
    EXPECT_EQ(image.getPixelAt(100, 10), orange);
    EXPECT_EQ(image.getPixelAt(150, 3).getAlpha(), 0); // track width 8 around the centre line

    // With the value track made red on the slider itself, the split at the thumb becomes visible:
    // red before it, and the background track unchanged after it.
    horizontal.slider.setColour(juce::Slider::trackColourId, juce::Colours::red);
    image = drawnLinearSlider(look, horizontal.slider, 10, 0, 180, 20, 100.0f);
    EXPECT_EQ(image.getPixelAt(50, 10), juce::Colours::red);
    EXPECT_EQ(image.getPixelAt(150, 10), darkGrey);

    LookedSlider vertical(look, juce::Slider::LinearVertical, 20, 200);
    // For the upright slider the position is a y coordinate, so the thumb sits at y 50. The
    // 8-pixel track around the centre line x 10 spans x 6 to 14, which leaves x 3 empty.
    image = drawnLinearSlider(look, vertical.slider, 0, 10, 20, 180, 50.0f);
    EXPECT_EQ(image.getPixelAt(10, 50), orange);
    EXPECT_EQ(image.getPixelAt(10, 150), darkGrey);
    EXPECT_EQ(image.getPixelAt(3, 150).getAlpha(), 0);
}

TEST(LinearSlider, HalvesTheThumbsAlphaWhenTheSliderOrAParentIsDisabled)
{
    CustomLinearSliderLookAndFeel look;
    juce::Component parent;
    LookedSlider horizontal(look, juce::Slider::LinearHorizontal, 200, 20);
    parent.addChildComponent(horizontal.slider);
    const auto thumb = [&] {
        return drawnLinearSlider(look, horizontal.slider, 10, 0, 180, 20, 100.0f)
            .getPixelAt(100, 10);
    };
    // The thumb is painted over the track, so half alpha mixes the orange with dark grey instead
    // of leaving a transparent pixel: about (141, 104, 68) from (249, 165, 85) and (32, 43, 50).
    // The tolerance of 1 allows for rounding.
    const auto dimmed = darkGrey.overlaidWith(orange.withAlpha((juce::uint8)0x80));

    EXPECT_EQ(thumb(), orange);
    horizontal.slider.setEnabled(false);
    EXPECT_NEAR_COLOUR(thumb(), dimmed, 1);
    // The slider's own flag is restored before the parent is disabled, so the second dimming can
    // only come from the parent: isEnabled() is false for a component whose parent is disabled.
    horizontal.slider.setEnabled(true);
    parent.setEnabled(false);
    EXPECT_NEAR_COLOUR(thumb(), dimmed, 1);
    parent.removeChildComponent(&horizontal.slider);
}

// A point at an angle clockwise from 12 o'clock, as the framework measures rotary angles.
juce::Point<int> onCircle(float angle, float radius, float centre = 50.0f)
{
    // Sine gives x and minus cosine gives y, since y grows downwards. With the centre at 50, angle
    // 0 and radius 30 give (50, 20), and a quarter turn with radius 37 gives (87, 50). Rounding
    // down yields the pixel that contains the point.
    return {(int)std::floor(centre + radius * std::sin(angle)),
            (int)std::floor(centre - radius * std::cos(angle))};
}

TEST(Type1Knob, DrawsAnOrangeRingWithANotchAndADarkGreyRingWhenDisabled)
{
    Type1KnobLookAndFeel look;
    juce::Component parent;
    LookedSlider knob(look, juce::Slider::RotaryHorizontalVerticalDrag, 100, 100);
    // The knob turns once round from 6 o'clock (pi) to 6 o'clock again (3 pi). A value v from 0 to
    // 1 sits at pi + v x 2 pi, so 0.25 points to 9 o'clock and 0.5 to 12 o'clock.
    knob.slider.setRotaryParameters(pi, 3.0f * pi, true);
    knob.slider.setRange(0.0, 1.0);
    parent.addChildComponent(knob.slider);

    // 100 x 100 less 10 a side: radius 40, line width 8, ring on radii 32 to 40, notch on 25.6
    // to 35.2.
    const auto top = knob.at(0.5); // value angle 2 pi: 12 o'clock
    // The radii keep clear of the overlap between notch and ring: 30 lies in the notch but inside
    // the ring's inner edge at 32, and 37 lies in the ring but beyond the notch's end at 35.2.
    const auto notch = onCircle(0.0f, 30.0f), ringAtThree = onCircle(0.5f * pi, 37.0f);
    EXPECT_EQ(top.getPixelAt(notch.x, notch.y), windowBackground);
    EXPECT_EQ(top.getPixelAt(ringAtThree.x, ringAtThree.y), orange);
    EXPECT_EQ(top.getPixelAt(50, 50).getAlpha(), 0);

    const auto left = knob.at(0.25); // value angle 1.5 pi: 9 o'clock
    const auto notchAtNine = onCircle(1.5f * pi, 30.0f), ringAtTop = onCircle(0.0f, 37.0f);
    EXPECT_EQ(left.getPixelAt(notchAtNine.x, notchAtNine.y), windowBackground);
    EXPECT_EQ(left.getPixelAt(ringAtTop.x, ringAtTop.y), orange);

    // Disabled first by its own flag and then, once enabled again, through its parent; the ring
    // must turn dark grey in both cases.
    knob.slider.setEnabled(false);
    EXPECT_EQ(knob.at(0.5).getPixelAt(ringAtThree.x, ringAtThree.y), darkGrey);
    knob.slider.setEnabled(true);
    parent.setEnabled(false);
    EXPECT_EQ(knob.at(0.5).getPixelAt(ringAtThree.x, ringAtThree.y), darkGrey);
    parent.removeChildComponent(&knob.slider);
}

TEST(RotarySlider, KeepsTheFrameworksDrawingInItsOwnColoursWithoutAThumb)
{
    CustomRotarySliderLookAndFeel look;
    LookedSlider knob(look, juce::Slider::RotaryHorizontalVerticalDrag, 100, 100);
    knob.slider.setRotaryParameters(pi, 3.0f * pi, true);
    knob.slider.setRange(0.0, 1.0);

    // The arc passes 3 o'clock at 2.5 pi, which is three quarters of the range, so that point is
    // bare at 0 and filled at 1. The bottom is where the arc ends at the maximum and thus where a
    // visible thumb would cover it.
    const auto ringAtThree = onCircle(0.5f * pi, 36.0f), bottom = onCircle(pi, 36.0f);
    EXPECT_EQ(knob.at(0.0).getPixelAt(ringAtThree.x, ringAtThree.y), darkGrey);
    const auto full = knob.at(1.0);
    EXPECT_EQ(full.getPixelAt(ringAtThree.x, ringAtThree.y), orange);
    EXPECT_EQ(full.getPixelAt(bottom.x, bottom.y),
              orange); // the transparent thumb leaves the arc as it is

    // The editor's own fill colour for the gain knob wins over the look's.
    knob.slider.setColour(juce::Slider::rotarySliderFillColourId, grey);
    EXPECT_EQ(knob.at(1.0).getPixelAt(ringAtThree.x, ringAtThree.y), grey);
}

// --- Popup menus ------------------------------------------------------------

// One popup-menu item as `look` draws it in a row of 200 x 24.
juce::Image drawnMenuItem(juce::LookAndFeel& look, bool separator, bool active, bool highlighted,
                          bool ticked, bool subMenu, const juce::String& text,
                          const juce::String& shortcut, const juce::Drawable* icon,
                          const juce::Colour* textColour)
{
    // Calls the look directly with a row rectangle, so no menu has to be opened. The icon and the
    // text colour are optional pointers; null for the colour means the look chooses it.
    return drawn(200, 24, [&](juce::Graphics& g) {
        look.drawPopupMenuItem(g, {0, 0, 200, 24}, separator, active, highlighted, ticked, subMenu,
                               text, shortcut, icon, textColour);
    });
}

// Black is the colour the look replaces when it draws an icon, so the recolouring tests need an
// icon that is black throughout.
std::unique_ptr<juce::Drawable> blackSquare(float side)
{
    auto square = std::make_unique<juce::DrawablePath>();
    juce::Path path;
    path.addRectangle(0.0f, 0.0f, side, side);
    square->setPath(path);
    square->setFill(juce::Colours::black);
    return square;
}

TEST(PopupMenuItem, RecoloursABlackIconToTheItemsTextColour)
{
    CustomPopupMenuLookAndFeel look;
    const auto icon = blackSquare(10.0f);
    const auto item = [&](bool active, bool highlighted, const juce::Colour* textColour) {
        return drawnMenuItem(look, false, active, highlighted, false, false, "Major", {},
                             icon.get(), textColour);
    };
    const juce::Colour red = juce::Colours::red;

    // Row 24 high: icon area from x 6, 17 wide; the 10 x 10 icon is centred in it and not enlarged.
    EXPECT_EQ(item(true, true, nullptr).getPixelAt(14, 12), white);
    // x 3 lies left of the icon area, so it shows the highlight behind the icon and not the icon
    // itself.
    EXPECT_EQ(item(true, true, nullptr).getPixelAt(3, 12), darkest);
    EXPECT_EQ(item(true, false, nullptr).getPixelAt(14, 12), darkGrey);
    // The icon area spans x 6 to 23, so its centre is 14.5 and a 10-pixel icon reaches from 9.5 to
    // 19.5. A transparent pixel at x 7 therefore shows that the icon kept its size; stretched to
    // the area it would cover that pixel.
    EXPECT_EQ(item(true, false, nullptr).getPixelAt(7, 12).getAlpha(), 0);
    EXPECT_EQ(item(false, false, nullptr).getPixelAt(14, 12),
              darkGrey); // without the inactive alpha
    EXPECT_EQ(item(false, true, nullptr).getPixelAt(14, 12),
              darkGrey); // inactive rows are not highlighted
    // A colour given by the caller replaces the normal text colour, but a highlighted row uses the
    // highlight colour even so, as the next check shows.
    EXPECT_EQ(item(true, false, &red).getPixelAt(14, 12), red);
    EXPECT_EQ(item(true, true, &red).getPixelAt(14, 12), white);

    // The caller's icon is left black.
    EXPECT_EQ(dynamic_cast<juce::DrawablePath*>(icon.get())->getFill().colour,
              juce::Colours::black);
}

TEST(PopupMenuItem, ScalesALargeIconDownIntoTheIconArea)
{
    CustomPopupMenuLookAndFeel look;
    const auto icon = blackSquare(100.0f);
    const auto image =
        drawnMenuItem(look, false, true, false, false, false, {}, {}, icon.get(), nullptr);
    // A 100 x 100 icon drawn at full size would cover the whole height of the row. Fitted into the
    // area it must show at the centre, yet leave x 26, right of the area, and y 1, near the top
    // edge, empty.
    EXPECT_EQ(image.getPixelAt(14, 12), darkGrey);
    EXPECT_EQ(image.getPixelAt(26, 12).getAlpha(), 0);
    EXPECT_EQ(image.getPixelAt(14, 1).getAlpha(), 0);
}

TEST(PopupMenuItem, DrawsSeparatorsAndTextAsTheFrameworkDoes)
{
    CustomPopupMenuLookAndFeel look;
    // A stock look whose menu colours are made equal, so any pixel that differs comes from the
    // drawing code and not from the palette.
    juce::LookAndFeel_V4 framework; // given the same menu colours
    for (const auto& [id, argb] : popupMenuColours)
        framework.setColour(id, juce::Colour(argb));
    const auto paintWith = [](juce::LookAndFeel& lf, bool separator, bool highlighted, bool ticked,
                              bool subMenu) {
        return drawnMenuItem(lf, separator, true, highlighted, ticked, subMenu, "Dorian", "Ctrl+D",
                             nullptr, nullptr);
    };
    // Eight combinations. The sub-menu flag is the opposite of the tick, so each row shows either
    // a tick or an arrow. No icon is passed, because icon rows are the ones the custom look draws
    // differently.
    for (const bool separator : {true, false})
        for (const bool highlighted : {false, true})
            for (const bool ticked : {false, true})
            {
                SCOPED_TRACE(testing::Message() << separator << highlighted << ticked);
                EXPECT_TRUE(
                    sameImage(paintWith(look, separator, highlighted, ticked, !ticked),
                              paintWith(framework, separator, highlighted, ticked, !ticked)));
            }
}

// --- The sheet --------------------------------------------------------------

// Paints one component of the sheet at a place, then lets it go.
void paintAt(juce::Graphics& g, juce::Component& component, juce::Rectangle<int> bounds)
{
    // The component gets only the size of its bounds; its place on the sheet comes from moving the
    // origin of the graphics context. The saved state puts the origin back afterwards, so one item
    // cannot shift the next.
    component.setBounds(bounds.withZeroOrigin());
    component.setVisible(true);
    juce::Graphics::ScopedSaveState state(g);
    g.setOrigin(bounds.getPosition());
    component.paintEntireComponent(g, false);
}

void paintSlider(juce::Graphics& g, juce::LookAndFeel& look, juce::Slider::SliderStyle style,
                 juce::Slider::TextEntryBoxPosition textBox, juce::Rectangle<int> bounds,
                 double minimum, double maximum, double value, bool enabled = true,
                 std::function<void(juce::Slider&)> configure = nullptr)
{
    juce::Slider slider(style, textBox);
    slider.setLookAndFeel(&look);
    // The range comes before the value because the slider clamps the value to the range in force:
    // set first, -40 would become 0 under the default range of 0 to 10.
    slider.setRange(minimum, maximum);
    slider.setValue(value, juce::dontSendNotification);
    slider.setRotaryParameters(pi, 3.0f * pi, true);
    if (textBox != juce::Slider::NoTextBox)
        slider.setTextBoxStyle(textBox, true, textBox == juce::Slider::TextBoxBelow ? 48 : 80, 24);
    // Runs after the look and the standard settings are in place, so the caller can override any
    // of them, as the gain-knob example does with its fill colour.
    if (configure) configure(slider);
    slider.setEnabled(enabled);
    paintAt(g, slider, bounds);
    // The look belongs to the caller and may be used for many sliders, so this one lets go of it
    // before being destroyed at the end of the function.
    slider.setLookAndFeel(nullptr);
}

TEST(LookSheet, RendersAllTwelveLooksIntoOnePngInTheBuildFolder)
{
    // Has to come before the alert window is created, as its size is worked out against a monitor
    // at that moment.
    describeAMonitorWhenHeadless();
    CustomDefaultLookAndFeel defaultLook;
    // Stays installed for the whole sheet: components without a look of their own, and fonts found
    // by name, go through it. It is declared after the look and so removed before the look is
    // destroyed.
    const ScopedDefaultLook installed(defaultLook);
    CustomPopupMenuLookAndFeel popupMenuLook;
    CustomComboBoxLookAndFeel comboBoxLook;
    CustomSliderLookAndFeel sliderLook;
    CustomLinearSliderLookAndFeel linearSliderLook;
    CustomRotarySliderLookAndFeel rotarySliderLook;
    Type1KnobLookAndFeel knobLook;
    ChannelMeterLookAndFeel channelMeterLook;
    VolumeMeterLookAndFeel volumeMeterLook;
    LevelMeterLookAndFeel levelMeterLook;
    VUMeterLookAndFeel vuMeterLook;
    IntonationBarLookAndFeel intonationBarLook;

    // The alert window gets a row of its own height, the other rows 110 pixels.
    const std::unique_ptr<juce::AlertWindow> alert(defaultLook.createAlertWindow(
        "Failure", "An internal error has occurred during conversion.", "Okay", "Report", {},
        juce::MessageBoxIconType::NoIcon, 2, nullptr));
    // The 14 ordinary rows have indices 0 to 13. The alert row is counted separately, so the sheet
    // is 14 x 110 = 1540 pixels high plus that row. A new row needs this number raised, or it
    // falls off the bottom.
    constexpr int width = 900, rowHeight = 110, rows = 14, left = 250;
    // The extra 20 pixels match the margin of 10 that the row helper takes off at the top and the
    // bottom, so the window fits its row exactly.
    const int alertRowHeight = alert->getHeight() + 20;
    const int sheetHeight = rowHeight * rows + alertRowHeight;
    juce::Image sheet(juce::Image::ARGB, width, sheetHeight, true);
    {
        // The enclosing block ends this context before the sheet is encoded, so that all drawing
        // has reached the image by then.
        juce::Graphics g(sheet);
        g.fillAll(windowBackground);
        // Paints a row's background and title and returns the space right of the title, 650 pixels
        // wide with 10 pixels off above and below. Index -1 is the alert row, placed directly
        // under row 0 at y 110. Rows from 1 on move down by its height: row 2 starts at 220 plus
        // alertRowHeight.
        const auto row = [&](int index, const char* title) {
            const auto top = index * rowHeight + (index > 0 ? alertRowHeight : 0);
            const auto area =
                juce::Rectangle<int>(0, top, width, index == -1 ? alertRowHeight : rowHeight)
                    .withY(index == -1 ? rowHeight : top);
            g.setColour(index % 2 == 0 ? darkest : windowBackground);
            g.fillRect(area);
            g.setColour(white);
            g.setFont(juce::Font(16.0f));
            g.drawText(title, area.withWidth(left).reduced(12, 0),
                       juce::Justification::centredLeft);
            return area.withTrimmedLeft(left).reduced(0, 10);
        };

        auto area = row(0, "CustomDefaultLookAndFeel");
        {
            // None of the components in this row is given a look, so they all show the installed
            // default one.
            juce::TextButton okay("Okay"), report("Report");
            report.setClickingTogglesState(true);
            report.setToggleState(true, juce::dontSendNotification);
            okay.setColour(juce::ComboBox::outlineColourId, grey);
            paintAt(g, okay, {area.getX(), area.getY() + 10, 80, 26});
            paintAt(g, report, {area.getX() + 90, area.getY() + 10, 80, 26});
            juce::Label caption({}, "Caption in the default face");
            caption.setColour(juce::Label::textColourId, white);
            paintAt(g, caption, {area.getX(), area.getY() + 50, 220, 24});
            juce::ComboBox menu;
            menu.addItemList({"Left", "Right", "Both"}, 1);
            menu.setSelectedId(1, juce::dontSendNotification);
            paintAt(g, menu, {area.getX() + 230, area.getY() + 50, 120, 24});
        }

        area = row(-1, "Alert window (default look)");
        paintAt(g, *alert, area.withSize(alert->getWidth(), alert->getHeight()));

        area = row(1, "CustomPopupMenuLookAndFeel");
        {
            auto icon = juce::Drawable::createFromImageData(BinaryData::help_icon_svg,
                                                            BinaryData::help_icon_svgSize);
            const auto itemWidth = 200;
            struct Item
            {
                bool separator, active, highlighted, ticked, subMenu;
                const char* text;
                bool withIcon;
            };
            const Item items[] = {{false, true, false, false, false, "Read user guide", true},
                                  {false, true, true, false, false, "Report bug", true},
                                  {true, true, false, false, false, "", false},
                                  {false, false, false, false, false, "Inactive", true},
                                  {false, true, false, true, false, "Ticked", false},
                                  {false, true, false, false, true, "Sub-menu", false}};
            // The item drawing fills the background only for a highlighted row, so the menu colour
            // is laid down first. The width 2 x 200 + 10 covers both columns and the gap between
            // them.
            g.setColour(popupMenuLook.findColour(juce::PopupMenu::backgroundColourId));
            g.fillRect(area.withWidth(itemWidth * 2 + 10));
            for (int i = 0; i < 6; ++i)
            {
                const auto& item = items[i];
                // Items fill two columns of three from top to bottom. Item 4, for example, has 4 /
                // 3 = 1 and 4 % 3 = 1, so it stands 210 pixels to the right and 28 + 4 = 32 pixels
                // down.
                const auto itemArea =
                    juce::Rectangle<int>(area.getX() + (i / 3) * (itemWidth + 10),
                                         area.getY() + (i % 3) * 28 + 4, itemWidth, 24);
                juce::Graphics::ScopedSaveState state(g);
                g.setOrigin(itemArea.getPosition());
                popupMenuLook.drawPopupMenuItem(g, itemArea.withZeroOrigin(), item.separator,
                                                item.active, item.highlighted, item.ticked,
                                                item.subMenu, item.text, {},
                                                item.withIcon ? icon.get() : nullptr, nullptr);
            }
        }

        area = row(2, "CustomComboBoxLookAndFeel");
        {
            juce::ComboBox scale, tonic;
            scale.addItemList({"Major", "Minor", "Chromatic"}, 1);
            scale.setSelectedId(1, juce::dontSendNotification);
            tonic.addItemList({"C", "D"}, 1);
            tonic.setSelectedId(2, juce::dontSendNotification);
            for (auto* box : {&scale, &tonic})
                box->setLookAndFeel(&comboBoxLook);
            paintAt(g, scale, {area.getX(), area.getY() + 20, 140, 28});
            paintAt(g, tonic, {area.getX() + 160, area.getY() + 20, 80, 28});
            // Both boxes let go of the shared look before they go out of scope.
            for (auto* box : {&scale, &tonic})
                box->setLookAndFeel(nullptr);
        }

        area = row(3, "CustomSliderLookAndFeel");
        paintSlider(g, sliderLook, juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight,
                    {area.getX(), area.getY() + 20, 300, 40}, 0.0, 100.0, 40.0);
        paintSlider(g, sliderLook, juce::Slider::RotaryHorizontalVerticalDrag,
                    juce::Slider::TextBoxBelow, {area.getX() + 320, area.getY(), 90, 90}, 0.0, 10.0,
                    7.0);

        area = row(4, "CustomLinearSliderLookAndFeel");
        paintSlider(g, linearSliderLook, juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight,
                    {area.getX(), area.getY() + 10, 300, 30}, 0.0, 100.0, 60.0);
        // The second slider is drawn disabled, so the sheet shows the half-transparent thumb next
        // to the normal one.
        paintSlider(g, linearSliderLook, juce::Slider::LinearHorizontal, juce::Slider::NoTextBox,
                    {area.getX(), area.getY() + 50, 300, 30}, 0.0, 100.0, 30.0, false);
        paintSlider(g, linearSliderLook, juce::Slider::LinearVertical, juce::Slider::NoTextBox,
                    {area.getX() + 320, area.getY(), 30, 90}, 0.0, 100.0, 70.0);

        area = row(5, "CustomRotarySliderLookAndFeel");
        paintSlider(g, rotarySliderLook, juce::Slider::RotaryHorizontalVerticalDrag,
                    juce::Slider::NoTextBox, {area.getX(), area.getY(), 90, 90}, -24.0, 24.0, 6.0);
        paintSlider(g, rotarySliderLook, juce::Slider::RotaryHorizontalVerticalDrag,
                    juce::Slider::NoTextBox, {area.getX() + 100, area.getY(), 90, 90}, -24.0, 24.0,
                    6.0, true, [](juce::Slider& s) {
                        s.setColour(juce::Slider::rotarySliderFillColourId,
                                    grey); // as the gain knob
                    });

        area = row(6, "Type1KnobLookAndFeel");
        // Four knobs at 0, 33, 66 and 99 of 100, the last one disabled to show the dark grey ring.
        for (int i = 0; i < 4; ++i)
            paintSlider(g, knobLook, juce::Slider::RotaryHorizontalVerticalDrag,
                        juce::Slider::TextBoxBelow, {area.getX() + i * 100, area.getY(), 90, 90},
                        0.0, 100.0, i * 33.0, i != 3);

        // Draws three horizontal bars at the minimum, at 60 percent and at the maximum, plus an
        // upright one at 60 percent. For a range of -100 to 0 the values are -100, -40 and 0; for
        // -20 to 5 they are -20, -5 and 5. Bars of 24 at steps of 30 end at 84, the height of the
        // upright meter.
        const auto meters = [&](juce::LookAndFeel& look, juce::Rectangle<int> at,
                                juce::Slider::TextEntryBoxPosition text, double minimum,
                                double maximum) {
            for (int i = 0; i < 3; ++i)
                paintSlider(g, look, juce::Slider::LinearBar, text,
                            {at.getX(), at.getY() + i * 30, 400, 24}, minimum, maximum,
                            minimum + (maximum - minimum) * (i == 0   ? 0.0
                                                             : i == 1 ? 0.6
                                                                      : 1.0));
            paintSlider(g, look, juce::Slider::LinearBarVertical, juce::Slider::NoTextBox,
                        {at.getX() + 420, at.getY(), 14, 84}, minimum, maximum,
                        minimum + (maximum - minimum) * 0.6);
        };
        meters(channelMeterLook, row(7, "ChannelMeterLookAndFeel"), juce::Slider::NoTextBox, -100.0,
               0.0);
        meters(volumeMeterLook, row(8, "VolumeMeterLookAndFeel"), juce::Slider::NoTextBox, -100.0,
               0.0);
        meters(levelMeterLook, row(9, "LevelMeterLookAndFeel"), juce::Slider::NoTextBox, -100.0,
               0.0);
        meters(vuMeterLook, row(10, "VUMeterLookAndFeel"), juce::Slider::TextBoxRight, -20.0, 5.0);

        area = row(11, "IntonationBarLookAndFeel");
        // The values are -60, 0 and 60, so the bar appears left of the centre, not at all, and
        // right of it.
        for (int i = 0; i < 3; ++i)
            paintSlider(g, intonationBarLook, juce::Slider::LinearBar, juce::Slider::TextBoxLeft,
                        {area.getX(), area.getY() + i * 30, 400, 24}, -100.0, 100.0,
                        (i - 1) * 60.0);

        area = row(12, "Embedded images and icons");
        {
            const std::pair<const char*, int> images[] = {
                {BinaryData::listen_off_png, BinaryData::listen_off_pngSize},
                {BinaryData::listen_off_over_png, BinaryData::listen_off_over_pngSize},
                {BinaryData::listen_on_png, BinaryData::listen_on_pngSize},
                {BinaryData::listen_on_over_png, BinaryData::listen_on_over_pngSize},
                {BinaryData::menu_icon_colour_png, BinaryData::menu_icon_colour_pngSize},
                {BinaryData::menu_icon_template_png, BinaryData::menu_icon_template_pngSize}};
            int x = area.getX();
            for (const auto& [data, size] : images)
            {
                const auto image = juce::ImageCache::getFromMemory(data, size);
                g.drawImage(image, juce::Rectangle<int>(x, area.getY(), 90, 90).toFloat(),
                            juce::RectanglePlacement::centred);
                // Each image is fitted into 90 pixels with a gap of 5. The six take 570 of the 650
                // pixels, which leaves room for the 32-pixel figure drawn after the loop.
                x += 95;
            }
            g.drawImage(juce::ImageCache::getFromMemory(BinaryData::background_figure_png,
                                                        BinaryData::background_figure_pngSize),
                        juce::Rectangle<int>(x, area.getY() + 10, 32, 70).toFloat(),
                        juce::RectanglePlacement::stretchToFit);
        }

        area = row(13, "Embedded faces and icons");
        {
            // Captures area by reference, so it writes into whatever row area holds when it is
            // called; here that is the last row.
            const auto line = [&](juce::Font font, const juce::String& text, int y) {
                g.setFont(font);
                g.setColour(white);
                g.drawText(text, area.getX(), area.getY() + y, 420, 24,
                           juce::Justification::centredLeft);
            };
            line(juce::Font(16.0f), "Default face: Select output folder...", 0);
            line(juce::Font(dinProLightTypeface()).withHeight(20.0f),
                 "Label face: 440.0 Hz  -12 cents", 24);
            g.setColour(orange);
            g.setFont(juce::Font(14.0f).withExtraKerningFactor(0.1f));
            g.drawText("PRODUCT SERIES", area.getX(), area.getY() + 48, 200, 20,
                       juce::Justification::centredLeft);
            g.setColour(cyan);
            // Takes the same route to the bold face as the product-label font test: family and
            // style only, resolved through the installed default look. The regular face is drawn
            // beside it for comparison.
            g.setFont(juce::Font(norseRegularTypeface())
                          .withTypefaceStyle("Bold")
                          .withHeight(22.0f)
                          .withExtraKerningFactor(0.1f));
            g.drawText("Sangvik", area.getX() + 200, area.getY() + 44, 200, 28,
                       juce::Justification::centredLeft);
            g.setFont(juce::Font(norseRegularTypeface()).withHeight(22.0f));
            g.drawText("Sangvik", area.getX() + 320, area.getY() + 44, 200, 28,
                       juce::Justification::centredLeft);

            for (const auto& [data, size, x] :
                 {std::tuple{BinaryData::help_icon_svg, BinaryData::help_icon_svgSize, 460},
                  std::tuple{BinaryData::bug_icon_svg, BinaryData::bug_icon_svgSize, 540}})
            {
                const auto iconArea =
                    juce::Rectangle<int>(area.getX() + x, area.getY() + 10, 70, 70);
                g.setColour(grey);
                g.fillRect(iconArea);
                auto icon = juce::Drawable::createFromImageData(data, (size_t)size);
                // The icon is parsed afresh on each pass and belongs to this loop, so it can be
                // recoloured in place, unlike the caller's icon in the menu drawing.
                icon->replaceColour(juce::Colours::black, darkest);
                icon->drawWithin(g, iconArea.reduced(8).toFloat(),
                                 juce::RectanglePlacement::centred, 1.0f);
            }
        }
    }

    const juce::File file = juce::File(SANGVIK_BINARY_DIR).getChildFile("look-and-feel-sheet.png");
    // FileOutputStream continues at the end of an existing file, so a sheet from an earlier run
    // has to go first or the new image would be appended to it.
    file.deleteFile();
    {
        // The block closes the stream before the file is read back below; until then part of the
        // data may still be in its buffer.
        juce::FileOutputStream stream(file);
        ASSERT_TRUE(stream.openedOk());
        juce::PNGImageFormat png;
        ASSERT_TRUE(png.writeImageToStream(sheet, stream));
    }
    // Reading the file back shows that a complete, decodable image reached the disk, which a
    // successful write call alone does not prove. How the sheet looks is left to the person who
    // opens it.
    const auto reread = juce::ImageFileFormat::loadFrom(file);
    ASSERT_TRUE(reread.isValid());
    EXPECT_EQ(reread.getWidth(), width);
    EXPECT_EQ(reread.getHeight(), sheetHeight);
}
} // namespace
