#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The window's twelve look-and-feel classes. Each sets its colours (and the
// default look its typeface) when it is constructed; a derived class first runs
// its base's constructor. They know nothing of the editor, hold no state but
// their colour tables, and are used on the message thread only.

// The process-wide default look: window, combo-box, popup-menu, alert-window,
// progress-bar, button and tooltip colours, the embedded default sans-serif face,
// and alert windows whose buttons show the pointing-hand cursor.
class CustomDefaultLookAndFeel final : public juce::LookAndFeel_V4
{
  public:
    CustomDefaultLookAndFeel();

    juce::AlertWindow* createAlertWindow(const juce::String& title, const juce::String& message,
                                         const juce::String& button1, const juce::String& button2,
                                         const juce::String& button3,
                                         juce::MessageBoxIconType iconType, int numButtons,
                                         juce::Component* associatedComponent) override;

    // Fonts made from memory are not in the system's font list: a font that names
    // an embedded face by family and style gets that face here.
    juce::Typeface::Ptr getTypefaceForFont(const juce::Font& font) override;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomDefaultLookAndFeel)
};

// Popup menus with the pointing-hand cursor and icons recoloured to the item's
// text colour. A base only.
class CustomPopupMenuLookAndFeel : public juce::LookAndFeel_V4
{
  public:
    CustomPopupMenuLookAndFeel();

    juce::MouseCursor getMouseCursorFor(juce::Component& component) override;

    void drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                           bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                           const juce::String& text, const juce::String& shortcutKeyText,
                           const juce::Drawable* icon, const juce::Colour* textColour) override;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomPopupMenuLookAndFeel)
};

// The combo boxes: colours only.
class CustomComboBoxLookAndFeel final : public CustomPopupMenuLookAndFeel
{
  public:
    CustomComboBoxLookAndFeel();

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomComboBoxLookAndFeel)
};

// Sliders' text-box colours and the light label face at the label's own height.
// A base only.
class CustomSliderLookAndFeel : public juce::LookAndFeel_V4
{
  public:
    CustomSliderLookAndFeel();

    juce::Font getLabelFont(juce::Label& label) override;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomSliderLookAndFeel)
};

// A round-ended track with an orange dot as its thumb; text at height 16.
class CustomLinearSliderLookAndFeel final : public CustomSliderLookAndFeel
{
  public:
    CustomLinearSliderLookAndFeel();

    juce::Font getLabelFont(juce::Label& label) override;

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomLinearSliderLookAndFeel)
};

// The framework's rotary drawing in orange on dark grey, no thumb.
class CustomRotarySliderLookAndFeel final : public CustomSliderLookAndFeel
{
  public:
    CustomRotarySliderLookAndFeel();

    juce::Font getLabelFont(juce::Label& label) override;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(CustomRotarySliderLookAndFeel)
};

// A ring knob (orange, or dark grey when disabled) with a notch as its pointer.
class Type1KnobLookAndFeel final : public CustomSliderLookAndFeel
{
  public:
    Type1KnobLookAndFeel();

    juce::Font getLabelFont(juce::Label& label) override;

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                          float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                          juce::Slider& slider) override;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(Type1KnobLookAndFeel)
};

// A flat bar on a transparent background.
class ChannelMeterLookAndFeel final : public CustomSliderLookAndFeel
{
  public:
    ChannelMeterLookAndFeel();

    juce::Font getLabelFont(juce::Label& label) override;

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ChannelMeterLookAndFeel)
};

// A pill-shaped bar inside a pill outline.
class VolumeMeterLookAndFeel final : public CustomSliderLookAndFeel
{
  public:
    VolumeMeterLookAndFeel();

    juce::Font getLabelFont(juce::Label& label) override;

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VolumeMeterLookAndFeel)
};

// A flat cyan bar with an outline around the whole slider.
class LevelMeterLookAndFeel final : public CustomSliderLookAndFeel
{
  public:
    LevelMeterLookAndFeel();

    juce::Font getLabelFont(juce::Label& label) override;

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LevelMeterLookAndFeel)
};

// A pill background with a bar that fades in from the left.
class VUMeterLookAndFeel final : public CustomSliderLookAndFeel
{
  public:
    VUMeterLookAndFeel();

    juce::Font getLabelFont(juce::Label& label) override;

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VUMeterLookAndFeel)
};

// A bar that grows from the centre toward the value, darkest at the centre
// (horizontal styles only), with a right-justified text box.
class IntonationBarLookAndFeel final : public CustomSliderLookAndFeel
{
  public:
    IntonationBarLookAndFeel();

    juce::Font getLabelFont(juce::Label& label) override;

    void drawLinearSlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle style,
                          juce::Slider& slider) override;

    juce::Label* createSliderTextBox(juce::Slider& slider) override;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(IntonationBarLookAndFeel)
};
