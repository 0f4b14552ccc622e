// The enemy instruction set's call group: subs started on other enemies of
// the side (how a boss keeps its helpers in step), the per-enemy frame,
// damage and contact routines, the distortion grid, the stage background's
// script and score pop-ups.
#include "game/enemy/eclops.h"

#include "core/input.h"
#include "core/pad.h"
#include "core/sprite/sprtenv.h"
#include "game/stage/background.h"
#include "game/field/effect.h"
#include "game/field/smallscore.h"
#include "game/player/player.h"
#include "game/base/status.h"
#include "script/sptoptable.h"

#include <cmath>

namespace {

constexpr int kGridColumns = 17, kGridRows = 17;
constexpr float kGridStartRadius = 16.0f;
constexpr int kLinkedInterruptSlots = 3;

PlayerInf* playerOf(const EnemyInf& e)
{
    return e.row ? e.row->player : nullptr;
}

// --- Frame routines ------------------------------------------------------------------

// Pushes an enemy that took damage one unit straight away from the player.
int frameRecoil(EnemyInf* e)
{
    PlayerInf* p = playerOf(*e);
    if (e->totalDamage == 0 || !p)
        return 0;
    Vec3Inf d = vec3Sub(*p->getPos(), e->motion.pos);
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (l >= 0.01f)
        d = Vec3Inf{d.x / l, d.y / l, d.z / l};
    e->relMotion.pos = vec3Sub(e->relMotion.pos, d);
    e->totalDamage = 0;
    return 0;
}

// Turns the enemy's heading 5 percent of the way towards straight down, or
// down and 45 degrees to one side while the rival player holds a direction.
int frameSteer(EnemyInf* e)
{
    const int rival = e->side != 0 ? 0 : 1;
    float c = 0.0f;
    const int s = g_inputTask ? g_inputTask->sideSlot[rival] : -1;
    if (s >= 0 && s < 4 && g_padStates[s]) {
        const uint32_t held = g_padStates[s]->altCurrent;
        if (held & 0x40)
            c = kPi / 4.0f;
        else if (held & 0x80)
            c = -kPi / 4.0f;
    }
    const float a = std::atan2(e->motion.velocity.y, e->motion.velocity.x);
    const float b = a + (kHalfPi + c - a) * 0.05f;
    e->absMotion.angle = normalizeAngle(b);
    return 0;
}

// Entry 2 (the bullet transform) comes with the bullet instructions; until
// then it installs nothing.
constexpr EnemyRoutine kFrameRoutines[] = {nullptr, frameRecoil, eclBulletTransform, frameSteer};
constexpr int kFrameRoutineCount = static_cast<int>(std::size(kFrameRoutines));
// The damage and contact tables hold "none" alone.
constexpr int kDamageRoutineCount = 1, kContactRoutineCount = 1;

int opFrameRoutine(EnemyInf& e, int op)
{
    const int n = e.getIntArg(0);
    switch (op) {
    case kEclOpFrameRoutine:
    case kEclOpFrameRoutineB:
        if (n >= 0 && n < kFrameRoutineCount)
            e.frameCallback = kFrameRoutines[n];
        break;
    case kEclOpRunFrameRoutine:
        if (n > 0 && n < kFrameRoutineCount && kFrameRoutines[n])
            kFrameRoutines[n](&e);
        break;
    case kEclOpDamageRoutine:
        if (n >= 0 && n < kDamageRoutineCount)
            e.damageCallback = nullptr;
        break;
    case kEclOpContactRoutine:
        if (n >= 0 && n < kContactRoutineCount)
            e.contactCallback = nullptr;
        break;
    default:
        break;
    }
    return kSptDone;
}

// --- Other enemies -------------------------------------------------------------------

// Restarts an enemy's machine at a sub without running it: it starts with
// that enemy's next update, its scriptTimer going on.
void restartOther(EnemyInf& o, const char* sub)
{
    o.deleteChildThreads();
    o.reset();
    o.startSub(sub);
}

int opRestartEnemy(EnemyInf& e, int)
{
    const int32_t id = e.getIntArg(0);
    const char* sub = e.current->getStringArg(1, nullptr);
    EnemyCtrlInf* m = e.ctrl();
    if (EnemyInf* o = m ? m->findEnemy(id) : nullptr)
        restartOther(*o, sub);
    return kSptDone;
}

int opEnemyPosOf(EnemyInf& e, int)
{
    void* outX = e.getFloatArgPtr(0);
    void* outY = e.getFloatArgPtr(1);
    const int32_t id = e.getIntArg(2);
    EnemyCtrlInf* m = e.ctrl();
    const EnemyInf* o = m ? m->findEnemy(id) : nullptr;
    if (!o)
        return kSptDone;
    sptStoreFloat(outX, o->motion.pos.x);
    sptStoreFloat(outY, o->motion.pos.y);
    return kSptDone;
}

int opInterruptLinked(EnemyInf& e, int)
{
    const int k = e.getIntArg(0);
    EnemyCtrlInf* m = e.ctrl();
    if (!m || k < 0 || k >= kEnemyPhases)
        return kSptDone;
    const int own = e.linkedSlot;
    for (int i = 0; i < kLinkedInterruptSlots; ++i) {
        if (i == own)
            continue;
        EnemyInf* o = findEnemyBothSides(m->linkedIds[i]);
        if (!o || o->phases[k].threshold < 0)
            continue;
        restartOther(*o, o->phases[k].lifeSub);
    }
    return kSptDone;
}

// --- The grid, the background and score ----------------------------------------------

int opGrid(EnemyInf& e, int)
{
    const float r = e.getFloatArg(0);
    const int colour = e.getIntArg(1);
    delete e.m_bossRMesh;
    e.m_bossRMesh = nullptr;
    e.gridMaxRadius = r;
    e.gridRadius = kGridStartRadius;
    e.gridColour = static_cast<uint32_t>(colour);
    e.gridPhase1 = e.gridPhase2 = 0.0f;
    if (!(r > 0.0f))
        return kSptDone;
    MeshInf* mesh = new (std::nothrow) MeshInf;
    if (mesh && mesh->init(kGridColumns, kGridRows, 0, e.side) != 0) {
        delete mesh;
        mesh = nullptr;
    }
    e.m_bossRMesh = mesh;
    return kSptDone;
}

int opBgJump(EnemyInf& e, int)
{
    const int label = e.getIntArg(0);
    if (g_backGroundInf)
        g_backGroundInf->jumpToLabel(label);
    return kSptDone;
}

int opPayScore(EnemyInf& e, int)
{
    const int points = e.getIntArg(0);
    // A negative payment would wrap into a huge one.
    if (points > 0)
        addScore(static_cast<uint32_t>(points));
    if (e.row && e.row->smallScore)
        e.row->smallScore->addNumber(&e.motion.pos, points, -1);
    return kSptDone;
}

} // namespace

const EclHandlerRow kEclCallHandlers[] = {
    {kEclOpGrid, opGrid},
    {kEclOpBgJump, opBgJump},
    {kEclOpFrameRoutine, opFrameRoutine},
    {kEclOpDamageRoutine, opFrameRoutine},
    {kEclOpContactRoutine, opFrameRoutine},
    {kEclOpRunFrameRoutine, opFrameRoutine},
    {kEclOpPayScore, opPayScore},
    {kEclOpFrameRoutineB, opFrameRoutine},
    {kEclOpRestartEnemy, opRestartEnemy},
    {kEclOpEnemyPosOf, opEnemyPosOf},
    {kEclOpInterruptLinked, opInterruptLinked},
};
const size_t kEclCallHandlerCount = sizeof(kEclCallHandlers) / sizeof(kEclCallHandlers[0]);

// The grid bends the picture under it into a lens round the enemy, tinted
// towards its colour in the middle and white at the rim.
void EnemyInf::gridStep()
{
    MeshInf* m = m_bossRMesh;
    if (!m || !m->vertices || m->columns < 2 || m->points < 2)
        return;
    const float r = gridRadius;
    if (r < gridMaxRadius)
        gridRadius += 2.0f * g_gameSpeed;
    m->layoutFieldRect(motion.pos.x - r - 20.0f, motion.pos.y - r - 20.0f, 2.0f * r + 40.0f,
                       2.0f * r + 40.0f);
    const float w = static_cast<float>(sprtScreenWidth());
    const float h = static_cast<float>(sprtScreenHeight());
    // The enemy where the layout put the field's points: the grid's first
    // vertex is (x - r - 20, y - r - 20) on the field.
    const Vec3Inf& first = m->positions[0];
    const float cx = first.x + r + 20.0f, cy = first.y + r + 20.0f;
    const float toView = m->vertices[0].x - first.x;
    const float rr = r * r;
    float q1 = gridPhase1, q2 = gridPhase2;
    for (int i = 0; i < m->columns; ++i)
        for (int j = 0; j < m->points; ++j) {
            Vec3Inf& p = m->positions[i * m->points + j];
            sprtVERTEXC* v = m->vertexAt(i, j);
            if (p.x <= 0.0f)
                p.x = 1.0f;
            else if (p.x >= w)
                p.x = w - 1.0f;
            if (p.y <= 0.0f)
                p.y = 1.0f;
            else if (p.y >= h)
                p.y = h - 1.0f;
            const float dx = p.x - cx, dy = p.y - cy;
            const float f = rr > 0.0f ? (rr - dx * dx - dy * dy) / rr : -1.0f;
            v->x = p.x + toView;
            v->y = p.y;
            v->u = p.x / w < 0.0f ? 0.0f : p.x / w;
            v->v = p.y / h < 0.0f ? 0.0f : p.y / h;
            if (f >= 0.0f) {
                uint32_t c = 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8) {
                    const float ch = static_cast<float>((gridColour >> shift) & 0xFF);
                    const float out = 255.0f - (255.0f - ch) * f;
                    c |= static_cast<uint32_t>(out < 0.0f     ? 0.0f
                                               : out > 255.0f ? 255.0f
                                                              : out)
                         << shift;
                }
                v->color = c;
                const float l = std::sqrt(dx * dx + dy * dy);
                const float k = l < 0.01f ? 32.0f * f : 32.0f * f / l;
                v->x += dx * k + std::sin(q1) * 8.0f * f;
                v->y += dy * k + std::sin(q2) * 8.0f * f;
                v->z = 0.0f;
                p.z = 0.0f;
            } else {
                v->color &= 0x00FFFFFFu;
            }
            q1 = normalizeAngle(q1 + kPi / 32.0f);
            q2 = normalizeAngle(q2 - kPi / 64.0f);
        }
    m->refreshStrips();
    gridPhase1 = normalizeAngle(gridPhase1 + kPi / 16.0f * g_gameSpeed);
    gridPhase2 = normalizeAngle(gridPhase2 + kPi / 32.0f * g_gameSpeed);
}
