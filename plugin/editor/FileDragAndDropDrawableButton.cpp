/*
 * Accepts or refuses a dropped file by its extension alone, without opening it. The drag is
 * filtered by toggle state and file count, and the type is examined only at the drop, so a file of
 * a wrong type gets an answer.
 */
#include "editor/FileDragAndDropDrawableButton.h"

namespace
{
const char* const convertibleExtensions[] = {".wav", ".wave", ".aiff", ".aif", ".aifc", ".mp3"};

juce::String extensionOf(const juce::String& path)
{
    const int dot = path.lastIndexOfChar('.');
    const int separator = path.lastIndexOfChar(juce::File::getSeparatorChar());
    // With '/' as separator, "/a.b/take" has its last dot at 2 and its last separator at 4, so it
    // has no extension; "take.wav" gives 4 and -1, hence ".wav".
    return dot > separator ? path.substring(dot) : juce::String();
}
} // namespace

bool FileDragAndDropDrawableButton::isInterestedInFileDrag(const juce::StringArray& files)
{
    return !getToggleState() && files.size() < 2;
}

bool FileDragAndDropDrawableButton::isConvertibleAudioFile(const juce::String& path)
{
    const auto extension = extensionOf(path);
    for (const char* accepted : convertibleExtensions)
        if (extension.equalsIgnoreCase(accepted)) return true;
    return false;
}

void FileDragAndDropDrawableButton::filesDropped(const juce::StringArray& files, int, int)
{
    const auto& path = files[0];
    if (isConvertibleAudioFile(path))
    {
        droppedFilePath = path;
        if (onFileDrop) onFileDrop();
        return;
    }
    juce::AlertWindow::showAsync(
        juce::MessageBoxOptions()
            .withIconType(juce::MessageBoxIconType::InfoIcon)
            .withTitle("Nah!")
            .withMessage(
                "The file cannot be converted to SMF. Use a WAVE, AIFF or MP3 file instead.")
            .withButton("Okay, my bad.")
            .withAssociatedComponent(this),
        static_cast<juce::ModalComponentManager::Callback*>(nullptr));
}
