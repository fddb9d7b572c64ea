#include "sim/framing/dchannel_encoder.h"

namespace qvsim {

std::vector<std::uint8_t> BuildQ931Setup(const SetupMessage& s) {
    std::vector<std::uint8_t> m{0x08, 0x02, static_cast<std::uint8_t>(s.callReference >> 8 & 0x7F),
                                static_cast<std::uint8_t>(s.callReference & 0xFF), 0x05};
    m.insert(m.end(), {0x04, 0x03, 0x80, 0x90, 0xA3});  // bearer: speech, 64 kbit/s circuit, G.711 A-law
    m.insert(m.end(), {0x18, 0x03, 0xA9, 0x83, static_cast<std::uint8_t>(0x80 | (s.channel & 0x1F))});
    // calling: national number, ISDN plan; presentation allowed, user-provided verified
    m.insert(m.end(), {0x6C, static_cast<std::uint8_t>(s.calling.size() + 2), 0x21, 0x81});
    m.insert(m.end(), s.calling.begin(), s.calling.end());
    m.insert(m.end(), {0x70, static_cast<std::uint8_t>(s.called.size() + 1), 0xA1});
    m.insert(m.end(), s.called.begin(), s.called.end());
    m.push_back(0xA1);  // sending complete
    return m;
}

std::vector<std::uint8_t> BuildLapdFrame(std::span<const std::uint8_t> q931) {
    // SAPI 0, C/R 0, EA 0 | TEI 0, EA 1 | I-frame N(S) 0 | N(R) 0, P 0
    std::vector<std::uint8_t> f{0x00, 0x01, 0x00, 0x00};
    f.insert(f.end(), q931.begin(), q931.end());
    return f;
}

std::uint16_t HdlcFcs(std::span<const std::uint8_t> octets) {
    std::uint16_t fcs = 0xFFFF;
    for (std::uint8_t o : octets) {
        fcs ^= o;
        for (int k = 0; k < 8; ++k) fcs = (fcs & 1) ? static_cast<std::uint16_t>(fcs >> 1 ^ 0x8408) : fcs >> 1;
    }
    return static_cast<std::uint16_t>(~fcs);
}

HdlcTimeslotEncoder::HdlcTimeslotEncoder(int phase) {
    // The tail of a flag, so the first byte starts `phase` bits into it.
    for (int k = phase & 7; k < 8; ++k) bits_.push_back(0x7E >> k & 1);
}

void HdlcTimeslotEncoder::PutFlag() {
    for (int k = 0; k < 8; ++k) bits_.push_back(0x7E >> k & 1);
}

void HdlcTimeslotEncoder::QueueFrame(std::span<const std::uint8_t> frame) {
    std::vector<std::uint8_t> octets(frame.begin(), frame.end());
    const std::uint16_t fcs = HdlcFcs(frame);
    octets.push_back(static_cast<std::uint8_t>(fcs & 0xFF));
    octets.push_back(static_cast<std::uint8_t>(fcs >> 8));
    PutFlag();
    int ones = 0;
    for (std::uint8_t o : octets) {
        for (int k = 0; k < 8; ++k) {
            const std::uint8_t bit = o >> k & 1;
            bits_.push_back(bit);
            ones = bit ? ones + 1 : 0;
            if (ones == 5) {
                bits_.push_back(0);  // stuffed: no six ones in a row outside flags
                ones = 0;
            }
        }
    }
    PutFlag();
}

void HdlcTimeslotEncoder::QueueFlags(int count) {
    for (int i = 0; i < count; ++i) PutFlag();
}

std::uint8_t HdlcTimeslotEncoder::NextByte() {
    while (bits_.size() < 8) PutFlag();
    std::uint8_t byte = 0;
    for (int k = 0; k < 8; ++k) {
        byte = static_cast<std::uint8_t>(byte << 1 | bits_.front());
        bits_.pop_front();
    }
    return byte;
}

}  // namespace qvsim
