// The loading screen: a worker thread loads what the title and every later
// game share while the loading picture and mark show, then the title is
// requested. The task stays for the whole run and owns what it loaded.
#pragma once

#include "core/funcchain.h"
#include "core/sprite/sprtinf.h"
#include "core/thread.h"

#include <atomic>
#include <cstdint>

struct SprtGroupInf;

class LoadingInf : public TaskInf {
public:
    // Registers the nodes (disabled), starts the loader and fills slot 11 of
    // both side rows; published as g_loadingInf.
    static LoadingInf* create();
    LoadingInf();
    ~LoadingInf() override;

    static int update(void* owner);
    static int draw(void* owner);
    // The loader's work (its thread routine calls it); 0.
    int load();

    ThreadInf loader;
    SprtInf sprt; // made and destroyed, not used
    SprtID pictureSprt;
    SprtGroupInf* pictureFile = nullptr;
    std::atomic<int> pictureState{0}; // 1 asked for by the loader, 2 made
    std::atomic<int> markState{0};    // 1 asked for by the loader, 2 shown
    std::atomic<int> frames{0};
};

extern LoadingInf* g_loadingInf;

void deleteLoadingInf();
