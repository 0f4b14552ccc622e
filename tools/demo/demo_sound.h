#pragma once
// The sound part of the demo data set: the sound-effect files and the music
// table in the archive, the music data file beside it.

#include <string>

class ArchiveWriter;

// Adds every "se_*.wav" the game loads and the music table "xqbgm.fmt".
void addDemoSoundMembers(ArchiveWriter& archive);

// Writes the music data file ("xqbgm.dat") that the table describes.
bool writeDemoMusicFile(const std::string& path);
