#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The editor's central button: a picture toggle that switches listening, and,
// while it is off, a drop target for one audio file. An accepted file's path is
// stored in `droppedFilePath` and handed on through `onFileDrop`; a file of
// another type is refused with the "Nah!" message box. Message thread only.
class FileDragAndDropDrawableButton final : public juce::DrawableButton,
                                            public juce::FileDragAndDropTarget
{
  public:
    using juce::DrawableButton::DrawableButton;
    ~FileDragAndDropDrawableButton() override = default;

    // True while the button is toggled off (not listening) and the drag carries
    // fewer than two files.
    bool isInterestedInFileDrag(const juce::StringArray& files) override;

    // Looks up the first file's extension (from the last "." after the last path
    // separator; none without one) among ".wav", ".wave", ".aiff", ".aif", ".aifc"
    // and ".mp3", ignoring case. Found: stores the full path in droppedFilePath and
    // calls onFileDrop. Not found: shows the "Nah!" box, associated with the button,
    // and changes nothing. The drop position is not used.
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    // Whether `path` names a file of one of the six accepted types.
    static bool isConvertibleAudioFile(const juce::String& path);

    // Called after a file was accepted; always callable.
    std::function<void()> onFileDrop = [] {};
    // Full path of the last accepted file, written just before onFileDrop is called.
    juce::String droppedFilePath;

  private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(FileDragAndDropDrawableButton)
};
