#pragma once

#include <juce_graphics/juce_graphics.h>

// The plug-in's four embedded typefaces, made from the font files compiled into
// BinaryData.h (where the embedded images and icons are too). Each is created once
// per process, on first use, and shared by every plug-in instance and editor until
// the code is unloaded. Message thread (the framework's font code is not
// thread-safe for creation).

// The default sans-serif face: captions, combo boxes, buttons, menus, alert and
// progress windows (every font that names no typeface of its own).
const juce::Typeface::Ptr& firaSansBookTypeface();

// The light face of the value labels and of the sliders' and meters' text boxes.
const juce::Typeface::Ptr& dinProLightTypeface();

// The display face's regular style: it gives the product label its family name.
const juce::Typeface::Ptr& norseRegularTypeface();

// The display face's bold style: the face the product label's font finds by family
// and style.
const juce::Typeface::Ptr& norseBoldTypeface();

// The embedded typeface whose family and style are the font's typeface name and
// style, or null when none is. Lets fonts that name an embedded face by family and
// style find it, as fonts made from memory are not known to the system's font list.
juce::Typeface::Ptr findEmbeddedTypeface(const juce::Font& font);
