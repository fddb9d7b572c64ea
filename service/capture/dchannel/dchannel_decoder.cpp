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
    d.listening = false;
    d.ones = 0;
    d.bitCount = 0;
    d.step = FrameStep::None;
    d.called.Clear();
    d.calling.Clear();
    d.channel = 0;
    d.collectingCalled = false;
    d.collectingCalling = false;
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

// The end of a number element ends its number.
void EndElement(DChannelDirection& d, DChannelHits& hits, std::size_t& count) {
    bool& collecting = d.element == 0x70 ? d.collectingCalled : d.collectingCalling;
    const DigitBuffer& number = d.element == 0x70 ? d.called : d.calling;
    if ((d.element == 0x70 || d.element == 0x6C) && collecting) {
        collecting = false;
        if (!number.Empty()) ReportCheck(d, hits, count);
    }
    d.step = FrameStep::ElementId;
}

// One octet of the frame, walked as a call control message.
void WalkOctet(DChannelDirection& d, std::uint8_t o, DChannelHits& hits, std::size_t& count) {
    switch (d.step) {
        case FrameStep::None: return;
        case FrameStep::First:
            // A frame as a capture without LAPD header holds it begins with the discriminator.
            if (o == 0x08) d.step = FrameStep::CallRefLength;
            else d.step = (o & 1) == 0 ? FrameStep::Address2 : FrameStep::None;
            return;
        case FrameStep::Address2: d.step = (o & 1) == 1 ? FrameStep::Control1 : FrameStep::None; return;
        case FrameStep::Control1: d.step = (o & 1) == 0 ? FrameStep::Control2 : FrameStep::None; return;  // I-frames only
        case FrameStep::Control2: d.step = FrameStep::Discriminator; return;
        case FrameStep::Discriminator: d.step = o == 0x08 ? FrameStep::CallRefLength : FrameStep::None; return;
        case FrameStep::CallRefLength:
            d.left = o & 0x0F;
            d.step = d.left == 0 ? FrameStep::MessageType : FrameStep::CallRef;
            return;
        case FrameStep::CallRef:
            if (--d.left == 0) d.step = FrameStep::MessageType;
            return;
        case FrameStep::MessageType: d.step = FrameStep::ElementId; return;
        case FrameStep::ElementId:
            if (o & 0x80) return;  // a single-octet element
            d.element = o;
            d.step = FrameStep::ElementLength;
            return;
        case FrameStep::ElementLength:
            d.left = o;
            d.contentIndex = 0;
            if (d.element == 0x70) d.collectingCalled = true;
            if (d.element == 0x6C) d.collectingCalling = true;
            if (d.left == 0) return EndElement(d, hits, count);
            d.step = FrameStep::ElementContent;
            return;
        case FrameStep::ElementContent:
            if (d.element == 0x70) {
                Collect(d.collectingCalled, d.called, o, d, hits, count);
            } else if (d.element == 0x6C) {
                Collect(d.collectingCalling, d.calling, o, d, hits, count);
            } else if (d.element == 0x18 && d.contentIndex == 2) {
                d.channel = ChannelOfOctet(o);
                ReportCheck(d, hits, count);
            }
            ++d.contentIndex;
            if (--d.left == 0) EndElement(d, hits, count);
            return;
    }
}

// One bit of the stream, in the order it was sent. The 1 bits that begin a
// flag are taken as data at first; they complete no octet of a frame (its
// last octet ends where its closing flag begins), and the flag's 0 throws
// away the octet they began.
void FeedBit(DChannelDirection& d, int bit, DChannelHits& hits, std::size_t& count) {
    if (bit) {
        if (d.ones < 7) ++d.ones;
        if (d.ones == 7) d.step = FrameStep::None;  // abort (or an idle line of ones)
        if (d.ones >= 6) return;                    // a flag's or an abort's, not data
    } else {
        const std::uint8_t ones = d.ones;
        d.ones = 0;
        if (ones == 6) {  // a flag: the next octet begins a frame
            d.bitCount = 0;
            d.step = FrameStep::First;
            return;
        }
        if (ones >= 5) return;  // stuffed by the sender, or the end of an abort
    }
    d.octet = static_cast<std::uint8_t>(d.octet >> 1 | (bit ? 0x80 : 0));
    if (++d.bitCount == 8) {
        d.bitCount = 0;
        WalkOctet(d, d.octet, hits, count);
    }
}

void FeedByte(DChannelDirection& d, std::uint8_t byte, DChannelHits& hits, std::size_t& count) {
    for (int k = 7; k >= 0; --k) FeedBit(d, byte >> k & 1, hits, count);
}

void StepDirection(DChannelDirection& d, std::uint8_t x, DChannelHits& hits, std::size_t& count) {
    const std::uint8_t p = d.previous;
    if (x == p) {
        if (d.runCount < kIdleRunLimit) ++d.runCount;
        else IdleReset(d);
    } else {
        if (d.resyncArmed) {
            // Decoding starts when the idle fill shows a flag's end.
            if (FindFlagOffset(p, x) != -1 || FindFlagOffset(p, p) != -1) {
                d.listening = true;
                FeedByte(d, p, hits, count);  // the flag before the frame
            }
            d.resyncArmed = false;
        }
        d.runCount = 0;
    }
    if (d.listening) FeedByte(d, x, hits, count);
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

std::uint8_t ChannelOfOctet(std::uint8_t octet) {
    const std::uint8_t channel = octet & 0x7F;
    if (channel == 47) return 30;
    return channel > 31 ? 0 : channel;
}

std::uint8_t ExtractChannel(std::uint8_t p, std::uint8_t q, int offset) {
    return ChannelOfOctet(ExtractOctet(p, q, offset));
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
