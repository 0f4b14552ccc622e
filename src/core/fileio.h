#pragma once
// Whole-file loads from disk or from the data archive, and the one exclusively
// held file through which the game writes its few files. Names are Shift-JIS;
// relative names are found from the current folder. Lock 2 makes every file
// operation exclusive across threads. Blocks returned here are freed with
// std::free.

#include <cstddef>
#include <cstdint>

// The whole file in a new block, or null. With `fromDisk` 0 the member of the
// data archive named by the part after the last "\" or "/" is read.
// `size` may be null; it receives 0 when nothing was loaded.
uint8_t* loadFile(const char* name, size_t* size, int fromDisk);

// 1 when the file can be opened for reading, else 0.
int fileExists(const char* name);

// Open the exclusive file: 0 with lock 2 held until closeOpenFile, or -1 with
// the lock released. A file opened for writing is written under a temporary
// name and replaces the old file only when closed after a complete write.
int openReadFile(const char* name);
int openWriteFile(const char* name);

// Up to `count` bytes from the open file in a new block; the number of bytes
// read goes to `readCount` (may be null). Null when no file is open, on a read
// error or when no memory is left.
uint8_t* readOpenFile(size_t count, size_t* readCount);

// 0 when all bytes were written; -1 when no file is open; -2 on a short write,
// which discards the new file (the old one stays) and releases lock 2.
int writeOpenFile(const void* buffer, size_t count);

// Closes the open file and releases lock 2; does nothing when none is open.
// For a written file this is where it replaces the old one: 0 on success, -1
// when that failed (the old file then stays as it was).
int closeOpenFile();

// Makes every write through the open-file slot fail at one step, as a full
// disk or a file held by another program would: kFileFaultOpen,
// kFileFaultWrite or kFileFaultRename; kFileFaultNone ends it. For the tests
// of the files the game saves.
enum FileFault { kFileFaultNone, kFileFaultOpen, kFileFaultWrite, kFileFaultRename };
void setFileWriteFault(FileFault step);

// Replaces the 256-byte configuration file: 0 on success, -1 when it cannot be
// created (or put in place), -2 when fewer than 256 bytes were written. A
// failure leaves the old file as it was.
int writeConfigFile(const char* path, const void* record);
