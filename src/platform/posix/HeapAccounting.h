// Inside the runtime: where the count of the program's own heap begins.
#pragma once

// From now on HeapInUse counts only the blocks allocated after this call.
void MarkHeapStartup();
