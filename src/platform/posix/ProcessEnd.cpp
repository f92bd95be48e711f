// Kept in a file of its own, so that a test build can link its own AtProcessEnd instead.
#include "Runtime.h"

void AtProcessEnd() {}
