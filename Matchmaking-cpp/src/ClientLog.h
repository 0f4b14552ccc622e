#pragma once
// The client's log lines name the source "Client" and the client's function.

#include "Common/Logger.h"

#define CLIENT_LOG(logger, level, function, ...)                                                   \
    ::Corvane::Common::Logger::log(logger, level, L"Client",                                       \
                                   L"Corvane::Matchmaking::Client::" function, true, __LINE__,     \
                                   __VA_ARGS__)
