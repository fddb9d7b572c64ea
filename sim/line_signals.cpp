#include "sim/line_signals.h"

#include <spandsp.h>

#include <cstring>

namespace qvsim {

qv::Result<LineSignal> CallerIdBurst(const std::string& number, const std::string& name, CallerIdStandard standard) {
    if (number.empty() || number.size() > 20 || number.find_first_not_of("0123456789") != std::string::npos)
        return qv::Fail("a caller number is 1 to 20 digits");
    if (name.size() > 50) return qv::Fail("a caller name is at most 50 characters");
    adsi_tx_state_t* tx = adsi_tx_init(nullptr, standard == CallerIdStandard::Bell202 ? ADSI_STANDARD_CLASS
                                                                                       : ADSI_STANDARD_CLIP);
    if (tx == nullptr) return qv::Fail("spandsp: adsi_tx_init failed");
    std::uint8_t msg[256];
    auto field = [&](int len, std::uint8_t type, const std::string& body) {
        return adsi_add_field(tx, msg, len, type, reinterpret_cast<const std::uint8_t*>(body.data()),
                              static_cast<int>(body.size()));
    };
    int len = adsi_add_field(tx, msg, -1, CLASS_MDMF_CALLERID, nullptr, 0);
    len = field(len, MCLASS_DATETIME, kCallerIdDateTime);
    if (!name.empty()) len = field(len, MCLASS_CALLER_NAME, name);
    len = field(len, MCLASS_CALLER_NUMBER, number);
    msg[1] = static_cast<std::uint8_t>(len - 2);  // the message length byte
    if (adsi_tx_put_message(tx, msg, len) <= 0) {
        adsi_tx_free(tx);
        return qv::Fail("spandsp: adsi_tx_put_message refused the message");
    }
    auto samples = std::make_shared<std::vector<std::int16_t>>();
    std::int16_t block[160];
    for (int n; (n = adsi_tx(tx, block, 160)) > 0;) samples->insert(samples->end(), block, block + n);
    adsi_tx_free(tx);
    return LineSignal(std::move(samples));
}

qv::Result<LineSignal> DtmfDigits(const std::string& keys) {
    if (keys.empty() || keys.size() > 64 || keys.find_first_not_of("0123456789*#ABCD") != std::string::npos)
        return qv::Fail("keys are 1 to 64 of 0-9, *, #, A-D");
    dtmf_tx_state_t* tx = dtmf_tx_init(nullptr);
    if (tx == nullptr) return qv::Fail("spandsp: dtmf_tx_init failed");
    dtmf_tx_set_level(tx, -3, 0);
    dtmf_tx_set_timing(tx, 70, 70);
    if (dtmf_tx_put(tx, keys.c_str(), -1) < 0) {
        dtmf_tx_free(tx);
        return qv::Fail("spandsp: dtmf_tx_put refused the keys");
    }
    auto samples = std::make_shared<std::vector<std::int16_t>>();
    std::int16_t block[160];
    for (int n; (n = dtmf_tx(tx, block, 160)) > 0;) samples->insert(samples->end(), block, block + n);
    dtmf_tx_free(tx);
    return LineSignal(std::move(samples));
}

}  // namespace qvsim
