// The E1 D-channel as a recorder sees it: ISDN call set-ups (Q.931 SETUP in
// a LAPD I-frame) sent as HDLC frames (flags 0x7E, bit stuffing, FCS-16) in
// a 64 kbit/s timeslot, one byte per E1 frame. HDLC sends each octet low bit
// first; the timeslot byte carries the first bit sent in its high bit.
//
// BuildQ931Setup makes the SETUP with bearer capability (speech, A-law),
// channel identification (primary rate, exclusive B channel), calling party
// number, called party number and sending complete. BuildLapdFrame wraps it
// (SAPI 0, TEI 0, I-frame), as a LAPD capture holds it (no FCS).
//
// Limits: for tests and the simulator; numbers are IA5 digits, at most 32.
#pragma once

#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

namespace qvsim {

struct SetupMessage {
    std::uint16_t callReference = 1;
    int channel = 1;  // B channel 1..31
    std::string calling;
    std::string called;
};

std::vector<std::uint8_t> BuildQ931Setup(const SetupMessage& setup);
std::vector<std::uint8_t> BuildLapdFrame(std::span<const std::uint8_t> q931);
// FCS-16 of HDLC (ITU-T Q.921 / ISO 3309), low byte sent first.
std::uint16_t HdlcFcs(std::span<const std::uint8_t> octets);

// The bit stream of one direction, turned into timeslot bytes.
class HdlcTimeslotEncoder {
public:
    // `phase`: bits of a flag already sent before the first byte (0..7), so
    // the octets need not line up with the timeslot bytes.
    explicit HdlcTimeslotEncoder(int phase = 0);

    // Queues a frame (address to end of information); the FCS, the bit
    // stuffing and a closing flag are added.
    void QueueFrame(std::span<const std::uint8_t> frame);
    // Queues `count` flags of idle fill.
    void QueueFlags(int count);
    // The next timeslot byte: queued bits, flag fill when there are none.
    std::uint8_t NextByte();
    bool Idle() const { return bits_.empty(); }

private:
    void PutFlag();
    std::deque<std::uint8_t> bits_;
};

}  // namespace qvsim
