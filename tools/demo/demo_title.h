#pragma once
// The demo data set's title files: "title.anm" (the logo, the menu frame, the
// VS and level menus, the character page with its icons, portraits, side
// labels and frames, the manual page) and "title_v.anm" (the version). Every
// label is drawn as dot-font text, so a screenshot shows which entry is lit.

class ArchiveWriter;

void addDemoTitleMembers(ArchiveWriter& archive);
