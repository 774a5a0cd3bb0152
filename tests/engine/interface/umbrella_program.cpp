// A plain program outside the build: it includes the umbrella header and links
// the library archive with its system libraries, as a user of the library would.
#include "engine/interface/vimbrel.h"

int main() { return 0; }
