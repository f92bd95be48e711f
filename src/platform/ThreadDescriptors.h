// For the platform's helper threads: a descriptor table of their own.
#pragma once

// Gives the calling thread a copy of the descriptor table that keeps only the standard three
// and `kept`. While threads share one table, every system call on a descriptor takes and drops
// a reference to its file, a few percent of a directory walk; and a copy that kept everything
// would hold every file open that the process had open when the thread began (a pipe's reader
// would never see its end). When the kernel cannot do this, the table stays shared.
void KeepOnlyDescriptorInThisThread(int kept);
