#pragma once
// A lossy stage for datagrams, as a bad network treats them: from a seed, it
// drops a share of them, delays each by a random time (which reorders them)
// and sends some twice. Portable and clock-free: the caller says what time
// it is, puts datagrams in and takes out those that are due.

#include <cstdint>
#include <random>
#include <vector>

template <class Datagram> class LossyLink {
public:
    struct Settings {
        unsigned seed = 1;
        double drop = 0.10;      // share dropped
        double duplicate = 0.05; // share sent twice
        int minDelayMs = 0;
        int maxDelayMs = 40;
    };

    explicit LossyLink(const Settings& s) : settings_(s), rng_(s.seed) {}

    // A datagram sent at `nowMs`; it may never come out, or come out twice.
    void put(const Datagram& d, int64_t nowMs)
    {
        ++put_;
        if (chance(settings_.drop)) {
            ++dropped_;
            return;
        }
        schedule(d, nowMs);
        if (chance(settings_.duplicate)) {
            ++duplicated_;
            schedule(d, nowMs);
        }
    }

    // The datagrams due by `nowMs`, earliest first.
    std::vector<Datagram> takeDue(int64_t nowMs)
    {
        std::vector<Datagram> out;
        for (;;) {
            size_t best = held_.size();
            for (size_t i = 0; i < held_.size(); ++i)
                if (held_[i].due <= nowMs &&
                    (best == held_.size() || held_[i].due < held_[best].due))
                    best = i;
            if (best == held_.size())
                return out;
            out.push_back(held_[best].datagram);
            held_.erase(held_.begin() + std::ptrdiff_t(best));
        }
    }

    size_t held() const { return held_.size(); }
    uint64_t putCount() const { return put_; }
    uint64_t droppedCount() const { return dropped_; }
    uint64_t duplicatedCount() const { return duplicated_; }

private:
    struct Held {
        int64_t due;
        Datagram datagram;
    };
    bool chance(double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_) < p; }
    void schedule(const Datagram& d, int64_t nowMs)
    {
        std::uniform_int_distribution<int> delay(settings_.minDelayMs, settings_.maxDelayMs);
        held_.push_back({nowMs + delay(rng_), d});
    }

    Settings settings_;
    std::mt19937 rng_;
    std::vector<Held> held_;
    uint64_t put_ = 0, dropped_ = 0, duplicated_ = 0;
};
