// The umbrella header must compile on its own inside the library.
#include "engine/interface/vimbrel.h"
