// The system file of sysfile and sysio: one block of script memory kept in
// one file, written back when the session ends.
#pragma once

// Writes the block to its file, if one is set, and forgets the file.
void WriteBackSystemFile();

void BindSystemFileBuiltins();
