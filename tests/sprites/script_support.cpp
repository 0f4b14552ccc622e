/*
 * Turns script text into sprite instances that a test can tick and check. loadScripts builds one
 * animation file from the texts and leaves it in g, which make and prepare need before they can
 * create an instance by script number. runCases loads a whole table's scripts at once, then
 * prepares, sets up and runs row after row.
 */
#include "script_support.h"

#include "core/playflags.h"
#include "core/sprite/sprtdraw.h"
#include "core/sprite/sprtfuncs.h"
#include "core/sprite/sprtscene.h"

void SprtScriptTest::TearDown()
{
    // The instances go first, while the manager that the base class deletes still exists.
    embedded.clear();
    SprtTest::TearDown();
}

void SprtScriptTest::loadScripts(const std::vector<std::string>& scripts)
{
    AnmBuilder b;
    AnmEntryDesc& e = b.embedded(ImageArgb(64, 64, 0xffffffff)).grid(32, 32, 4);
    for (const std::string& s : scripts)
        e.script(s);
    ASSERT_EQ(b.error(), "");
    ASSERT_TRUE(testDevice().dev);
    g = load(kSlot, "scripts.anm", b);
    ASSERT_TRUE(g);
    ASSERT_TRUE(g->ready());
}

SprtInf* SprtScriptTest::make(int n, uint32_t flags)
{
    SprtInf* s = nullptr;
    SprtID id;
    g->createSprt(&id, n, nullptr, 0.0f, -1, flags, &s);
    EXPECT_TRUE(id) << "script " << n;
    return id ? s : nullptr;
}

SprtInf* SprtScriptTest::prepare(int n)
{
    // Each instance has its own allocation, so pointers returned earlier stay valid when the
    // vector grows.
    embedded.push_back(std::make_unique<SprtInf>());
    SprtInf* s = embedded.back().get();
    s->initDefaults();
    g->setupSprt(s, n);
    return s;
}

int ticks(SprtInf* s, int n)
{
    int r = 0;
    for (int i = 0; i < n; ++i)
        r = s->update();
    return r;
}

ScriptCase afterTicks(const std::string& what, const std::string& script, int n,
                      std::function<void(SprtInf*)> check)
{
    return {what, script, [](SprtInf*) {},
            [=](SprtInf* s) {
                ticks(s, n);
                check(s);
            }};
}

void SprtScriptTest::runCases(const std::vector<ScriptCase>& cases)
{
    std::vector<std::string> scripts;
    for (const ScriptCase& c : cases)
        scripts.push_back(c.script);
    loadScripts(scripts);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what + "\n" + cases[i].script);
        // What a case's set-up changes ends with the case.
        KeptGlobals perCase;
        perCase.keep(g_gameSpeed);
        perCase.keep(g_sprtScene);
        perCase.keep(g_sprtTickFuncs);
        perCase.atEnd([] { bindPlayFlags(nullptr); });
        // Scripts were added in row order, so the row index is also the script number.
        SprtInf* s = prepare(static_cast<int>(i));
        cases[i].setup(s);
        cases[i].run(s);
    }
}
