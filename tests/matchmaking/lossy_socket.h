#pragma once
// The puncher's real socket behind a lossy stage, for the online tests of two
// processes: the test switches the stage on once the two sides have found
// each other (the path is punched by then) and gives each side its own seed.

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "Nimbra/Internal/Punchthrough/SocketImplementation.h"
#include "lossy_link.h"

inline bool g_lossOn = false;
inline unsigned g_lossSeed = 1;

class LossySocket : public Corvane::Nimbra::Internal::Punchthrough::SocketImplementation {
public:
    using Endpoint = Corvane::Nimbra::Internal::Punchthrough::Ipv4Endpoint;

    explicit LossySocket(Corvane::Common::Logger& logger)
        : SocketImplementation(logger), link({g_lossSeed, 0.10, 0.05, 0, 40})
    {
    }
    bool send(const Endpoint& to, const nByte* data, int size) override
    {
        flush();
        if (!g_lossOn)
            return SocketImplementation::send(to, data, size);
        link.put({to, std::vector<nByte>(data, data + size)}, nowMs());
        return true;
    }
    bool recv(std::vector<nByte>& data, Endpoint& from) override
    {
        flush();
        return SocketImplementation::recv(data, from);
    }

private:
    struct Datagram {
        Endpoint to;
        std::vector<nByte> bytes;
    };
    static int64_t nowMs()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void flush()
    {
        for (const Datagram& d : link.takeDue(nowMs()))
            SocketImplementation::send(d.to, d.bytes.data(), int(d.bytes.size()));
    }
    LossyLink<Datagram> link;
};

// The socket factory a network logic takes.
inline std::unique_ptr<Corvane::Nimbra::Internal::Punchthrough::SocketImplementation>
makeLossySocket(Corvane::Common::Logger& logger, void*)
{
    return std::make_unique<LossySocket>(logger);
}
