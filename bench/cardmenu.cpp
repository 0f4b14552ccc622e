// The ability cards' texts and the card menu: parsing the demo "ability.txt",
// and one frame of the pause viewer holding 256 cards (a step along the row,
// which lights every card and fills the box anew, then the sprites' tick and
// the drawing of every layer). Prints milliseconds.

#include "benchutil.h"
#include "core/device.h"
#include "core/grpfont.h"
#include "core/pad.h"
#include "core/view.h"
#include "core/window.h"
#include "game/base/abilitycardtxt.h"
#include "game/base/abilitytext.h"
#include "game/base/status.h"
#include "game/front/abilitymenu.h"
#include "game/player/ability.h"
#include "game/player/abilitycard.h"

#include "demo/demo_ability.h"
#include "demo/demo_screen.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Handed to parseAbilityText, which uses it to turn card names into ids.
int idOfName(const char* name)
{
    return findAbilityCardByName(name)->id;
}

// Draws layers 0 to 51 in ascending order and shows the result, returning the seconds taken. The
// flush hands over sprites still held in the batch, so it has to come before EndScene. Present
// follows EndScene because Direct3D 9 refuses it inside an open scene.
double drawAll()
{
    IDirect3DDevice9* d = g_mother.device;
    const double t0 = benchNow();
    d->BeginScene();
    for (int layer = 0; layer < 52; ++layer)
        g_sprtCtrl->drawLayer(layer);
    g_sprtCtrl->flushBatch();
    d->EndScene();
    d->Present(nullptr, nullptr, nullptr, nullptr);
    return benchNow() - t0;
}

} // namespace

int main()
{
    const std::string text = demoAbilityText();
    // One heap table is refilled by each parse, so its allocation stays out of the samples.
    auto table = std::make_unique<AbilityTextTable>();
    constexpr int kParses = 2000;
    std::vector<double> parseTimes;
    for (int i = 0; i < kParses; ++i) {
        const double t0 = benchNow();
        parseAbilityText(reinterpret_cast<const uint8_t*>(text.data()), text.size(), *table,
                         &idOfName);
        parseTimes.push_back(benchNow() - t0);
    }
    std::printf("cardmenu: %.4f ms per parse of \"ability.txt\" (%zu bytes, median of %d)\n",
                benchMedianUs(parseTimes) / 1000.0, text.size(), kParses);

    // The parse figure is already printed by now, so a failed sprite setup loses only the menu
    // figures.
    if (!benchSpriteSetup("cardmenu"))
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
    addDemoAbilityMembers(w);
    // The archive must be open before "text.anm" can load from it; the || skips the load if
    // opening fails.
    if (!benchOpenArchive(w, "bench_cardmenu.dat") || !loadAnimNow(0, "text.anm")) {
        std::printf("cardmenu: the demo files did not load\n");
        return 0;
    }
    sideTaskRow(0)->status = getSideStatus(0);
    AbilityInf* hand = AbilityInf::create(0);
    if (!hand || !hand->loaded) {
        std::printf("cardmenu: the ability task did not load\n");
        return 0;
    }
    // Fills the hand to its cap. The ids wrap round the card table, so cards repeat once i reaches
    // kAbilityCardRows.
    for (int i = 0; i < AbilityInf::kMaxCards; ++i)
        hand->addCard(i % kAbilityCardRows, 0);
    // The global pad slot points at this local, so writing pad.pressed below is how the benchmark
    // presses buttons. It starts zeroed, so nothing is pressed while the menu opens.
    PadStateInf pad{};
    g_padStates[0] = &pad;
    AbilityMenuInf* m = AbilityMenuInf::create(0, Vec3Inf{328, 100, 0}, AbilityMenuInf::kViewer);
    // Gives the menu up to five updates to reach kBrowse. The null test comes before the state is
    // read, and the check below reports either failure.
    for (int i = 0; i < 5 && m && m->state != AbilityMenuInf::kBrowse; ++i)
        AbilityMenuInf::update(m);
    if (!m || m->state != AbilityMenuInf::kBrowse) {
        std::printf("cardmenu: the viewer did not open\n");
        return 0;
    }
    constexpr int kFrames = 120;
    std::vector<double> calc, frames;
    for (int i = 0; i < kFrames; ++i) {
        // Set again before each update, so that every sample holds a step to the right.
        pad.pressed = kButtonRight;
        const double t0 = benchNow();
        AbilityMenuInf::update(m);
        const double t1 = benchNow();
        // The sprite lists are ticked after the menu's update and before drawing. t1 is read
        // before them, so calc holds the menu alone, while frames also takes in the ticks, the
        // drawing and Present.
        SprtCtrlInf::updateUiLists(g_sprtCtrl);
        SprtCtrlInf::updateGameLists(g_sprtCtrl);
        drawAll();
        calc.push_back(t1 - t0);
        frames.push_back(benchNow() - t0);
    }
    std::printf("cardmenu: viewer with %d held cards: %.3f ms per step of its calc (median of "
                "%d), %.3f ms per whole frame with the sprites' tick and drawing\n",
                m->heldCount, benchMedianUs(calc) / 1000.0, kFrames,
                benchMedianUs(frames) / 1000.0);
    // The card box's printing alone, with nothing drawn in between.
    std::vector<double> prints;
    // Prints a card chosen by i each turn, wrapping at the table's end, so the samples cover texts
    // of different lengths.
    for (int i = 0; i < kFrames; ++i) {
        const double t0 = benchNow();
        if (AbilityCardTxtInf* box = g_abilityCardTxtInf)
            box->drawCardText(m->boxPos, i % kAbilityCardRows, 1, 1);
        prints.push_back(benchNow() - t0);
    }
    std::printf("cardmenu: the card box's text alone: %.3f ms per card (median of %d)\n",
                benchMedianUs(prints) / 1000.0, kFrames);
    delete m;
    delete hand;
    // The slots are emptied through g_sprtCtrl, so this loop has to run before the manager is
    // deleted.
    for (int s = 0; s < SprtCtrlInf::kGroupSlots; ++s)
        g_sprtCtrl->unloadAnim(s);
    delete g_sprtCtrl;
    g_sprtCtrl = nullptr;
    deleteFonts();
    return 0;
}
