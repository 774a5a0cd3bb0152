// The plug-in's file-conversion task without the plug-in: the command-line
// converter, the conversion tests and the benchmark use the editor's own
// settings table (one definition, plain C++ without JUCE).
#pragma once

#include "plugin/editor/ConversionSettings.h"
