// Feeds arbitrary bytes to the console server's readers of outside input:
// the OnlineConsoleList `ondata` and the command field of a request. None may
// crash or read past its input; a list that decodes re-encodes to a prefix of
// the bytes it came from when they are plain ASCII.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/protocol_field.h"
#include "server/console/console_registry.h"
#include "server/console/request_cycle.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const auto entries = qvhttp::DecodeOnlineConsoleList(bytes);
    bool ascii = true;  // then every text converts back byte for byte
    for (char c : bytes) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii && !bytes.starts_with(qvhttp::EncodeOnlineConsoleList(entries))) std::abort();

    if (size >= qvhttp::kCommandFieldWidth) {
        const std::string text = qv::FieldText(bytes.substr(0, qvhttp::kCommandFieldWidth));
        if (!text.empty()) (void)qvhttp::FindCommand(text[0]);
    }
    return 0;
}
