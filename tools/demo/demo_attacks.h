#pragma once
// The demo enemy script subs of the attacks that the charge gauge and the
// extra-attack controllers make: "ExAttack" (what a flight leaves on the
// rival's field), "ExtraAttack" and "BossAttack" (the standard attacks on
// the rival's field) and the gauge-break enemies "Ecl_EtBreakLv2" to
// "Ecl_EtBreakLv4" (on the own field, at the player). Every enemy script
// file includes them through "common.ecl".

#include <string>

// The script text of the subs, for the assembler.
std::string demoAttackSubs();
// "ExAttackW", "ExAttackO" and "ExAttackE", which Quillet's flights leave; at
// the end of the common script, so that the subs before keep their numbers.
std::string demoQuilletAttackSubs();
// "SkillAttack" (Wendra's skill, on the rival's field) and "GhostPure2" and
// "GhostPure2G" (what Kavrel's skill makes of a marked enemy and of a
// spirit); after Quillet's, for the same reason.
std::string demoLateSkillSubs();

// The radius the break enemy of a level (2..4) clears last, and the frame it
// goes on.
float demoBreakRadius(int level);
constexpr int kDemoBreakFrames = 12;
// The frames the standard attacks and "ExAttack" stay on the field at most.
constexpr int kDemoAttackFrames = 300;
