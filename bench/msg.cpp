// The dialogue player: a text line drawn into its sprite's texture with the
// GDI fonts, and one dialogue step that opens a box and writes four lines and
// a ruby line into it. Prints milliseconds per line and per step.

#include "benchutil.h"
#include "core/device.h"
#include "core/grpfont.h"
#include "core/view.h"
#include "core/window.h"
#include "game/match/front.h"
#include "game/match/msg.h"
#include "game/stage/msgformat.h"

#include "demo/demo_front.h"
#include "demo/demo_screen.h"
#include "writers/msgwriter.h"

#include <cstdio>
#include <vector>

namespace {

// A raw string, so the backslash escapes reach the script writer as typed characters; the plain
// literal printed in main has its escapes turned into bytes by the compiler.
const char* const kStep = R"(0: left 0
text "\x82\xb1\x82\xb1\x82\xa9\x82\xe7\x90\xe6\x82\xcd_\x92\xca\x82\xb3\x82\xc8\x82\xa2\x82\xed"
text "|8,-12,\x82\xbe\x82\xf1\x82\xdc\x82\xad"
text "\x92e\x96\x8b\x82\xcc\x8f\x80\x94\xf5\x82\xcd\x82\xc5\x82\xab\x82\xc4\x82\xe9\x81H"
text "A_line_of_plain_letters"
text "\x82\xc5\x82\xcd_\x8f\x9f\x95\x89\x81I"
1: end
)";

} // namespace

int main()
{
    if (!benchSpriteSetup("msg"))
        return 0;
    g_mainWindow.renderScale = 1.0f;
    g_mainWindow.fullScreenWidth = 640;
    g_mainWindow.fullScreenHeight = 480;
    g_mother.presentParams.BackBufferWidth = 640;
    g_mother.presentParams.BackBufferHeight = 480;
    initViews(640, 480, 1.0f);
    setDefaultRenderStates();
    g_sprtCtrl->createQuadVertexBuffer();
    initFonts();
    ArchiveWriter w;
    addDemoScreenMembers(w);
    w.add("front.anm", demoFrontAnm().build());
    if (!benchOpenArchive(w, "bench_msg.dat")) {
        std::printf("msg: the archive did not open\n");
        return 0;
    }
    if (!loadAnimNow(kMsgTextSlot, "text.anm")) {
        std::printf("msg: text.anm did not load\n");
        return 0;
    }
    // A local that g_frontInf points to while the dialogues run. The pointer is cleared again
    // before main returns.
    FrontInf front;
    front.frontFile = loadAnimNow(FrontInf::kSlot, "front.anm");
    g_frontInf = &front;

    MsgWriter mw;
    std::string error;
    if (!mw.script(mw.entry(1, 19, 0), kStep, &error)) {
        std::printf("msg: %s\n", error.c_str());
        return 0;
    }
    // Must outlive each MsgInf below, because init is handed a pointer into this buffer.
    const std::vector<uint8_t> file = mw.build();
    MsgFileInf info;
    if (!parseMsgFile(file.data(), file.size(), info, &error)) {
        std::printf("msg: %s\n", error.c_str());
        return 0;
    }

    MsgInf m;
    // entries[0].script is an offset from the start of the file, so it is added to the buffer's
    // address.
    m.init(file.data() + info.entries[0].script);
    // Borrowed from m, so it may be used only until m.release(). No update runs on m; it only
    // supplies the sprite to draw into.
    SprtInf* line = m.lineSprts[0].get();
    constexpr int kLines = 400;
    std::vector<double> lineTimes;
    // The test of line ends the loop at once when there is no sprite to print into.
    for (int i = 0; i < kLines && line; ++i) {
        const double t0 = benchNow();
        g_sprtCtrl->printTextCentered(line, 0xFF000000, 0xFFFFD0D0, 4, 0, "%s",
                                      "\x82\xb1\x82\xb1\x82\xa9\x82\xe7\x90\xe6\x82\xcd");
        lineTimes.push_back(benchNow() - t0);
    }
    m.release();

    constexpr int kSteps = 100;
    std::vector<double> stepTimes;
    // Each pass makes a new MsgInf, so that update always meets the script at its beginning. A
    // second update on the same object would time a later point of the dialogue.
    for (int i = 0; i < kSteps; ++i) {
        MsgInf d;
        d.init(file.data() + info.entries[0].script);
        // The clock starts after init and stops before release, so setup and teardown stay out of
        // the step's figure.
        const double t0 = benchNow();
        d.update();
        stepTimes.push_back(benchNow() - t0);
        d.release();
        // Both list updates run between steps, outside the timed span.
        SprtCtrlInf::updateUiLists(g_sprtCtrl);
        SprtCtrlInf::updateGameLists(g_sprtCtrl);
    }
    g_frontInf = nullptr;
    // benchMedianUs gives microseconds, so dividing by 1000 prints milliseconds: 2500 becomes
    // 2.500.
    std::printf("msg: %.3f ms per text line drawn into its texture (median of %d), %.3f ms per "
                "dialogue step of four lines and a ruby line with its box (median of %d)\n",
                benchMedianUs(lineTimes) / 1000.0, kLines, benchMedianUs(stepTimes) / 1000.0,
                kSteps);
    deleteFonts();
    return 0;
}
