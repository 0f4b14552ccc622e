#pragma once
// The demo data set's shot files: "bullet.anm" (bullets, their extra and
// cancel sprites, items and their arrows, laser parts), "effect.anm" (effect
// instances, item announcements, deaths, the player's marks, the swarm's
// pieces) and "screenswitch.anm" (the screen switch's panels and mask).

#include "writers/anmwriter.h"

class ArchiveWriter;

// Script numbers of "bullet.anm" by use.
struct DemoShotRanges {
    int first, last;
};
inline constexpr DemoShotRanges kDemoBulletTypes[] = {
    {37, 57}, {74, 84}, {109, 113}, {161, 161}, {318, 318}, {320, 324}, {327, 330}};
inline constexpr int kDemoBulletExtra = 114;
// Bullet types without colour variants: their scripts name their image.
inline constexpr DemoShotRanges kDemoBulletOwnImage[] = {{110, 113}, {320, 323}};
inline constexpr DemoShotRanges kDemoItemScripts = {115, 128};
inline constexpr DemoShotRanges kDemoArrowScripts = {137, 144};
inline constexpr DemoShotRanges kDemoCancelScripts[] = {{6, 36}, {164, 257}, {260, 314}};
inline constexpr DemoShotRanges kDemoLaserScripts[] = {{58, 73}, {85, 108}, {145, 163}, {325, 325}};
inline constexpr int kDemoBulletScripts = 331;
inline constexpr int kDemoBulletImages = 600;
// Colour of bullet image n (its centre is white), and of effect image n.
// Item kind k (1..14) shows image 17 (k - 1); arrows show image 32 + k - 1.
uint32_t demoBulletImageColour(int n);
uint32_t demoEffectImageColour(int n);

AnmBuilder demoBulletAnm();
AnmBuilder demoEffectAnm();
AnmBuilder demoScreenSwitchAnm();

void addDemoShotMembers(ArchiveWriter& archive);
