// The score file pair and the achievement text: loading both files (full
// bodies) into the score object, saving both, and parsing 128 achievements.
// Prints milliseconds per operation.

#include "benchutil.h"
#include "core/random.h"
#include "game/base/score.h"
#include "game/base/trophytext.h"

#include "writers/scorewriter.h"

#include <cstdio>
#include <string>

namespace {

// Writes two generated score files into a folder under the temp path, because createScore reads
// them from there. The load rounds leave one score object behind, and the save rounds write that
// same object back. The achievement text is built in memory and parsed into g_trophyTable. Files
// and folder are removed at the end.
std::string benchFolder()
{
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    std::string dir = std::string(base) + "vemo_bench_score";
    // The result is not checked, so a folder left by an earlier run is used again.
    CreateDirectoryA(dir.c_str(), nullptr);
    return dir + "\\";
}

// A text of 128 entries with names and six lines of ordinary length.
std::string trophyText()
{
    std::string t;
    for (int id = 0; id < 128; ++id) {
        t += "@" + std::to_string(id) + "\r\nAchievement number " + std::to_string(id) + "\r\n";
        for (int k = 0; k < 6; ++k)
            t += "A description line of some forty bytes " + std::to_string(k) + "\r\n";
    }
    return t + "\\\r\n";
}

} // namespace

int main()
{
    const std::string folder = benchFolder();
    namespace sw = scorewriter;
    sw::writeFile(folder + kScoreFileName, sw::scoreFile(sw::joinChunks(sw::fullBody(1))));
    sw::writeFile(folder + kScoreBackupName, sw::scoreFile(sw::joinChunks(sw::fullBody(2))));
    ScoreDefaultsInf d{};
    const int rounds = 20;
    double t0 = benchNow();
    for (int i = 0; i < rounds; ++i) {
        // Dropping the old object makes each round a full load; its destruction is part of the
        // measured time.
        destroyScore();
        createScore(folder.c_str(), d);
    }
    const double load = (benchNow() - t0) / rounds;
    t0 = benchNow();
    for (int i = 0; i < rounds; ++i)
        saveScoreFiles();
    const double save = (benchNow() - t0) / rounds;
    destroyScore();

    const std::string text = trophyText();
    RandInf filler{1, 0};
    const int parses = 50;
    t0 = benchNow();
    for (int i = 0; i < parses; ++i)
        parseTrophyText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), g_trophyTable,
                        filler);
    const double parse = (benchNow() - t0) / parses;
    std::printf("score file pair, body %zu bytes each: load both %.2f ms, save both %.2f ms\n",
                kScoreBodySize, load * 1000.0, save * 1000.0);
    std::printf("achievement text, 128 entries (%zu bytes): parse %.2f ms\n", text.size(),
                parse * 1000.0);
    // The files go first, since RemoveDirectoryA only removes an empty folder.
    DeleteFileA((folder + kScoreFileName).c_str());
    DeleteFileA((folder + kScoreBackupName).c_str());
    // Cuts off the trailing backslash that benchFolder adds for joining file names.
    RemoveDirectoryA(folder.substr(0, folder.size() - 1).c_str());
    return 0;
}
