/*
 * Finds enemies by id with a linear search, on one side or over both rows in order, so side 0 wins
 * a shared id.
 */
#include "game/standin_enemy.h"

#include "game/status.h"

EnemyInf* EnemyCtrlInf::findEnemy(int32_t id) const
{
    // Without this test, an entry still at the default id 0 would match.
    if (id == 0)
        return nullptr;
    for (EnemyInf* e : enemies)
        if (e && e->id == id)
            return e;
    return nullptr;
}

EnemyInf* findEnemyBothSides(int32_t id)
{
    for (const SideTaskRow& row : g_sideTaskTable.rows)
        if (row.enemyCtrl)
            if (EnemyInf* e = row.enemyCtrl->findEnemy(id))
                return e;
    return nullptr;
}
