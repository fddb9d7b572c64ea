// NumberEventFiles: the small files in which the analogue recorders' line
// processors report a number found on a line (`numberzm`), a recognised ring
// (`iumberzm`) and the end of a call or of ringing (`mumberzm`).
//
// Name: the kind's 8-letter prefix, the 15-character DeviceId, one line digit
// (the line number 1..4 for `numberzm`, the line index 0..3 for the other
// two) and a counter 0..99 without leading zeros; no extension.
// Content: `numberzm` holds a length byte L and L bytes: 'i' (incoming) or
// 'o' (dialled) and the number; the other two hold one zero byte.
// `numberzm` goes into the web-server folder and then the service folder,
// the other two into the web-server folder only.
//
// Each file is written under a temporary name and renamed into place, so a
// reader never sees half a file; a file of the same name is replaced. A
// folder that cannot be written loses its copy only. Counters are shared by
// one writer family (all ZM readers, or all ZM4 processors) and grow before
// each file: 1, 2, ..., 99, 0, 1, ...
#pragma once

#include <array>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qv {

enum class NumberEventKind { Number, Ring, LineEnd };

inline constexpr int kNumberEventCounterLimit = 100;
// The longest number a length byte can carry after the direction letter;
// longer texts are cut to it (no telephone number comes near).
inline constexpr size_t kMaxNumberEventText = 254;

std::string_view NumberEventPrefix(NumberEventKind kind);

// "numberzm" + DeviceId + line digit + counter.
std::string NumberEventFileName(NumberEventKind kind, std::string_view device_id, int line_field, int counter);

// The `numberzm` content: length byte, 'i' or 'o', the number.
std::string NumberFileContent(std::string_view number, bool incoming);

// Reading a `numberzm` file (the record manager and the server use the same
// parse, each with its own rules for what follows).
struct NumberFileName {
    std::string deviceId;  // 15 characters
    int line = 0;          // the line digit
    int counter = 0;
};

// The parts of an exact `numberzm` name: the prefix, a DeviceId of 15
// letters, digits or '_', one digit and a counter 0..99 without leading
// zeros; nullopt for any other name.
// `kind` names the prefix: the ring and line-end files share the layout.
std::optional<NumberFileName> ParseNumberFileName(std::string_view name,
                                                  NumberEventKind kind = NumberEventKind::Number);

struct NumberFileNumber {
    std::string number;  // the digits as the file holds them
    bool incoming = false;
};

// The content: a length byte L and L bytes, the direction letter ('i'
// incoming, 'o' dialled) and the number; a zero byte ends the text.
// The letter alone (L = 1) is a valid file: no number was found (an
// outgoing call before its first digit), read as an empty number.
// Errors: an empty file, fewer bytes than the length byte promises (a file
// not completely written), more (not a number file), no direction letter,
// or a character the recorders never send (digits, '*', '#', 'a', 'b').
Result<NumberFileNumber> ParseNumberFileContent(std::string_view bytes);

// The three counters of one writer family; safe to share between threads.
class NumberEventCounters {
public:
    // The counter of `kind` grown by one (100 becomes 0), as used by the next file.
    int Next(NumberEventKind kind);

private:
    std::array<std::atomic<int>, 3> counters_{};
};

// What one event wrote: the file name and, per folder, whether it was written.
struct NumberEventWrite {
    std::string name;
    Status web_server;
    std::optional<Status> service;  // `numberzm` only
};

// The writer of one device's line processor.
class NumberEventWriter {
public:
    NumberEventWriter(NumberEventCounters& counters, std::filesystem::path web_server_folder,
                      std::filesystem::path service_folder, std::string device_id);

    // `numberzm` for line number 1..4 into both folders.
    NumberEventWrite WriteNumberFile(std::string_view text, bool incoming, int line_number);
    // `iumberzm` for line index 0..3 into the web-server folder.
    NumberEventWrite WriteRingFile(int line_index);
    // `mumberzm` for line index 0..3 into the web-server folder.
    NumberEventWrite WriteLineEndFile(int line_index);

private:
    NumberEventWrite WriteEvent(NumberEventKind kind, int line_field, std::string_view content, bool both_folders);

    NumberEventCounters& counters_;
    std::filesystem::path web_server_folder_;
    std::filesystem::path service_folder_;
    std::string device_id_;
};

}  // namespace qv
