// Stand-in for the configuration writer until the file helpers exist.
#pragma once

struct ConfigInf;

// Writes the 256-byte record; 0, -1 when the file cannot be created, -2 on a
// short write.
int writeConfigRecord(const char* path, const ConfigInf* record);
