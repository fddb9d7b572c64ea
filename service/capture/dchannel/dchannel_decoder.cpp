#include "service/capture/dchannel/dchannel_decoder.h"

namespace qvservice::dchannel {

namespace {

// Scans the bits 0..7 of `byte`, `ones` continuing from the previous byte.
void ScanFlagBits(std::uint8_t byte, int& ones, int& offset) {
    for (int k = 0; k < 8; ++k) {
        if (byte >> k & 1) {
            ++ones;
        } else {
            if (ones == 6) offset = k + 1;
            ones = 0;
        }
    }
}

constexpr std::array<std::uint8_t, 256> MakeReverseTable() {
    std::array<std::uint8_t, 256> table{};
    for (int v = 0; v < 256; ++v) {
        int r = 0;
        for (int k = 0; k < 8; ++k)
            if (v >> k & 1) r |= 1 << (7 - k);
        table[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(r);
    }
    return table;
}
constexpr std::array<std::uint8_t, 256> kReversed = MakeReverseTable();

void IdleReset(DChannelDirection& d) {
    d.bitOffset = -1;
    d.called.Clear();
    d.calling.Clear();
    d.channel = 0;
    d.octetCount = 0;
    d.collectingCalled = false;
    d.collectingCalling = false;
    d.channelCountdown = false;
    d.resyncArmed = true;
}

void ReportCheck(const DChannelDirection& d, DChannelHits& hits, std::size_t& count) {
    if (d.called.Empty() || d.calling.Empty() || d.channel == 0) return;
    if (count < hits.size()) hits[count++] = DChannelHit{d.channel, d.called, d.calling};
}

// A digit extends the number; another octet ends a number that has digits.
void Collect(bool& collecting, DigitBuffer& number, std::uint8_t octet, const DChannelDirection& d,
             DChannelHits& hits, std::size_t& count) {
    if (!collecting) return;
    if (octet >= 0x30 && octet <= 0x39) {
        number.Append(static_cast<char>(octet));
    } else if (!number.Empty()) {
        collecting = false;
        ReportCheck(d, hits, count);
    }
}

void StepDirection(DChannelDirection& d, std::uint8_t x, DChannelHits& hits, std::size_t& count) {
    const std::uint8_t p = d.previous;
    if (x == p) {
        if (d.runCount < kIdleRunLimit) ++d.runCount;
        else IdleReset(d);
    } else {
        if (d.resyncArmed) {
            d.bitOffset = FindFlagOffset(p, x);
            if (d.bitOffset == -1) d.bitOffset = FindFlagOffset(p, p);
            d.resyncArmed = false;
        }
        d.runCount = 0;
    }
    if (d.bitOffset < 0) return;

    const std::uint8_t octet = ExtractOctet(p, x, d.bitOffset);
    if (octet == 0x18) {
        d.channelCountdown = true;
        d.octetCount = 0;
    } else if (octet == 0x6C) {
        d.collectingCalling = true;
    } else if (octet == 0x70) {
        d.collectingCalled = true;
    }
    Collect(d.collectingCalled, d.called, octet, d, hits, count);
    Collect(d.collectingCalling, d.calling, octet, d, hits, count);
    if (d.channelCountdown && ++d.octetCount == 5) {
        d.channel = ExtractChannel(p, x, d.bitOffset);
        ReportCheck(d, hits, count);
        d.channelCountdown = false;
        d.octetCount = 0;
    }
}

}  // namespace

int FindFlagOffset(std::uint8_t p, std::uint8_t q) {
    int ones = 0;
    int offset = -1;
    ScanFlagBits(p, ones, offset);
    ScanFlagBits(q, ones, offset);
    if (offset == -1) {
        ones = 0;
        ScanFlagBits(p, ones, offset);
        ScanFlagBits(p, ones, offset);
    }
    return offset == 8 ? 0 : offset;
}

std::uint8_t ExtractOctet(std::uint8_t p, std::uint8_t q, int offset) {
    const unsigned value = (static_cast<unsigned>(p) << 8 | q) >> offset;
    return kReversed[value & 0xFF];
}

std::uint8_t ExtractChannel(std::uint8_t p, std::uint8_t q, int offset) {
    const std::uint8_t channel = ExtractOctet(p, q, offset) & 0x7F;
    if (channel == 47) return 30;
    return channel > 31 ? 0 : channel;
}

std::size_t DecodeDChannel(DChannelState& state, std::uint8_t a, std::uint8_t b, DChannelHits& hits) {
    std::size_t count = 0;
    if (state.skipFirst) {
        state.skipFirst = false;
        return 0;
    }
    StepDirection(state.directions[0], a, hits, count);
    StepDirection(state.directions[1], b, hits, count);
    state.directions[0].previous = a;
    state.directions[1].previous = b;
    return count;
}

}  // namespace qvservice::dchannel
