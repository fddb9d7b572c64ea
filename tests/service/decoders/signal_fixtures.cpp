#include "tests/service/decoders/signal_fixtures.h"

#include <spandsp.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace qv::testsig {

Samples ToRecorder(std::span<const int16_t> linear) {
    Samples out(linear.size());
    for (size_t i = 0; i < linear.size(); ++i) {
        const long v = std::lround(128.0 + linear[i] / 256.0);
        out[i] = static_cast<uint8_t>(std::clamp(v, 0L, 0xFDL));
    }
    return out;
}

Linear Silence(int samples) { return Linear(static_cast<size_t>(samples), 0); }

void Append(Linear& to, const Linear& more) { to.insert(to.end(), more.begin(), more.end()); }

Linear Dtmf(const DtmfSignal& signal) {
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    dtmf_tx_set_level(tx, signal.level_dbm0, signal.twist_db);
    dtmf_tx_set_timing(tx, signal.on_ms, signal.off_ms);
    if (dtmf_tx_put(tx, signal.digits.c_str(), -1) < 0)
        throw std::runtime_error("dtmf_tx_put refused digits");
    Linear out;
    int16_t block[160];
    for (int n; (n = dtmf_tx(tx, block, 160)) > 0;) out.insert(out.end(), block, block + n);
    dtmf_tx_free(tx);
    return out;
}

Linear Tones(std::span<const Tone> tones, int ms) {
    const int n = ms * 8;
    Linear sum(static_cast<size_t>(n), 0);
    std::vector<int> acc(static_cast<size_t>(n), 0);
    for (const Tone& t : tones) {
        tone_gen_descriptor_t* desc = tone_gen_descriptor_init(nullptr, t.hz, t.level_dbm0, 0, 0, ms, 0, 0, 0, 0);
        tone_gen_state_t* gen = tone_gen_init(nullptr, desc);
        Linear part(static_cast<size_t>(n), 0);
        tone_gen(gen, part.data(), n);
        tone_gen_free(gen);
        tone_gen_descriptor_free(desc);
        for (int i = 0; i < n; ++i) acc[i] += part[i];
    }
    for (int i = 0; i < n; ++i) sum[i] = static_cast<int16_t>(std::clamp(acc[i], -32768, 32767));
    return sum;
}

std::vector<uint8_t> MdmfMessage(CallerIdKind kind, std::string_view number, std::string_view name) {
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, kind == CallerIdKind::Bell202 ? ADSI_STANDARD_CLASS
                                                                               : ADSI_STANDARD_CLIP);
    uint8_t msg[256];
    int len = adsi_add_field(tx, msg, -1, CLASS_MDMF_CALLERID, nullptr, 0);
    len = adsi_add_field(tx, msg, len, MCLASS_DATETIME, reinterpret_cast<const uint8_t*>("10011750"), 8);
    if (!name.empty())
        len = adsi_add_field(tx, msg, len, MCLASS_CALLER_NAME, reinterpret_cast<const uint8_t*>(name.data()),
                             static_cast<int>(name.size()));
    len = adsi_add_field(tx, msg, len, MCLASS_CALLER_NUMBER, reinterpret_cast<const uint8_t*>(number.data()),
                         static_cast<int>(number.size()));
    adsi_tx_free(tx);
    msg[1] = static_cast<uint8_t>(len - 2);
    return {msg, msg + len};
}

std::vector<uint8_t> SdmfMessage(std::string_view number) {
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, ADSI_STANDARD_CLASS);
    uint8_t msg[256];
    int len = adsi_add_field(tx, msg, -1, CLASS_SDMF_CALLERID, nullptr, 0);
    len = adsi_add_field(tx, msg, len, 0, reinterpret_cast<const uint8_t*>("10011750"), 8);
    len = adsi_add_field(tx, msg, len, 0, reinterpret_cast<const uint8_t*>(number.data()),
                         static_cast<int>(number.size()));
    adsi_tx_free(tx);
    msg[1] = static_cast<uint8_t>(len - 2);
    return {msg, msg + len};
}

Linear CallerId(CallerIdKind kind, std::span<const uint8_t> message, double gain) {
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, kind == CallerIdKind::Bell202 ? ADSI_STANDARD_CLASS
                                                                               : ADSI_STANDARD_CLIP);
    if (adsi_tx_put_message(tx, message.data(), static_cast<int>(message.size())) <= 0)
        throw std::runtime_error("adsi_tx_put_message refused the message");
    Linear out = Silence(4000);
    int16_t block[160];
    for (int n; (n = adsi_tx(tx, block, 160)) > 0;) out.insert(out.end(), block, block + n);
    adsi_tx_free(tx);
    for (auto& s : out)
        s = static_cast<int16_t>(std::clamp(std::lround(s * gain), -32768L, 32767L));
    Append(out, Silence(1600));
    return out;
}

namespace {

struct BitSource {
    std::vector<int> bits;
    size_t next = 0;
};

int NextBit(void* user) {
    auto* src = static_cast<BitSource*>(user);
    return src->next < src->bits.size() ? src->bits[src->next++] : 1;
}

}  // namespace

namespace {

Linear Modulate(CallerIdKind kind, std::span<const uint8_t> bytes, int mark_bits, int stop_bits, const FskLine& line) {
    BitSource src;
    src.bits.assign(static_cast<size_t>(mark_bits), 1);
    for (uint8_t b : bytes) {
        src.bits.push_back(0);
        for (int i = 0; i < 8; ++i) src.bits.push_back((b >> i) & 1);
        for (int i = 0; i < stop_bits; ++i) src.bits.push_back(1);
    }
    for (int bit : line.flipped_bits) {
        const size_t at = static_cast<size_t>(mark_bits + bit);
        if (at < src.bits.size()) src.bits[at] ^= 1;
    }
    src.bits.insert(src.bits.end(), 20, 1);
    fsk_spec_t modem = preset_fsk_specs[kind == CallerIdKind::Bell202 ? FSK_BELL202 : FSK_V23CH1];
    const double rate = 1.0 + line.rate_percent / 100.0;
    modem.baud_rate = static_cast<int>(std::lround(modem.baud_rate * rate));
    fsk_tx_state_t* tx = fsk_tx_init(nullptr, &modem, NextBit, &src);
    fsk_tx_power(tx, line.power_dbm0);
    const int n = static_cast<int>(std::ceil(src.bits.size() * 8000.0 / (1200.0 * rate)));
    Linear out = Silence(4000);
    Linear burst(static_cast<size_t>(n), 0);
    fsk_tx(tx, burst.data(), n);
    fsk_tx_free(tx);
    Append(out, burst);
    Append(out, Silence(1600));
    if (line.snr_db > 0) {
        awgn_state_t* noise = awgn_init_dbm0(nullptr, line.noise_seed, line.power_dbm0 - line.snr_db);
        for (auto& v : out) v = static_cast<int16_t>(std::clamp<int>(v + awgn(noise), -32768, 32767));
        awgn_free(noise);
    }
    if (line.hum_db > 0) {
        // A sine's power in dBm0 is its amplitude's, relative to the 0 dBm0
        // sine of spandsp's tone generators (amplitude 32768 / 10^(3.14/20)).
        const double amplitude = 32768.0 / std::pow(10.0, 3.14 / 20.0) *
                                 std::pow(10.0, (line.power_dbm0 - line.hum_db) / 20.0);
        for (size_t i = 0; i < out.size(); ++i) {
            const double hum = amplitude * std::sin(2.0 * M_PI * 50.0 * static_cast<double>(i) / 8000.0 + 0.3);
            out[i] = static_cast<int16_t>(std::clamp<long>(std::lround(out[i] + hum), -32768L, 32767L));
        }
    }
    return out;
}

}  // namespace

Linear FskBytes(CallerIdKind kind, std::span<const uint8_t> bytes, int mark_bits, int stop_bits) {
    return Modulate(kind, bytes, mark_bits, stop_bits, FskLine{});
}

Linear FskBytesOnLine(CallerIdKind kind, std::span<const uint8_t> bytes, const FskLine& line) {
    return Modulate(kind, bytes, 180, 1, line);
}

std::vector<uint8_t> WithChecksum(std::vector<uint8_t> message, int error) {
    unsigned sum = 0;
    for (uint8_t b : message) sum += b;
    message.push_back(static_cast<uint8_t>(-static_cast<int>(sum) + error));
    return message;
}

}  // namespace qv::testsig
