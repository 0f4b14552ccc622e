// Stand-in for the head-up display until it exists: whether a dialogue runs.
#pragma once

class FrontInf {
public:
    void* msgPlayer = nullptr; // the dialogue player while one runs

    bool hasMsg() const { return msgPlayer != nullptr; }
};

extern FrontInf* g_frontInf;
