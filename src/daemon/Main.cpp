#include "DaemonMain.h"

int main() { DaemonMain(); }
