#include "manager/numbers/number_journal.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <system_error>

#include "platform/fs/file.h"

namespace qvmanager {

namespace {

constexpr std::string_view kMagic = "QVPN";
// Version 2 adds the file time of each device number and D-channel entry; version 1 journals
// are still read (their numbers' file times unknown).
constexpr std::uint8_t kVersion = 2;
constexpr std::uint8_t kVersionWithoutFileTimes = 1;
constexpr std::size_t kHeaderSize = 4 + 1 + 8 + 8;
constexpr std::size_t kChecksumSize = 8;

std::uint64_t Fnv1a(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

class Writer {
public:
    void U8(std::uint8_t v) { out.push_back(static_cast<char>(v)); }
    void U32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    void I64(std::int64_t v) {
        const auto u = static_cast<std::uint64_t>(v);
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
    }
    void Str(std::string_view s) {
        const std::size_t n = std::min(s.size(), kJournalMaxString);
        U32(static_cast<std::uint32_t>(n));
        out.append(s.substr(0, n));
    }
    std::string out;
};

// Reads the body; any read past the end or beyond a cap marks it bad.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool ok() const { return ok_; }
    bool AtEnd() const { return at_ == in_.size(); }
    std::uint8_t U8() { return Need(1) ? static_cast<std::uint8_t>(in_[at_++]) : 0; }
    std::uint32_t U32() {
        if (!Need(4)) return 0;
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(in_[at_++])) << (8 * i);
        return v;
    }
    std::int64_t I64() {
        if (!Need(8)) return 0;
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(in_[at_++])) << (8 * i);
        return static_cast<std::int64_t>(v);
    }
    std::string Str() {
        const std::uint32_t n = U32();
        if (n > kJournalMaxString || !Need(n)) {
            ok_ = false;
            return {};
        }
        std::string s(in_.substr(at_, n));
        at_ += n;
        return s;
    }
    std::uint32_t Count() {
        const std::uint32_t n = U32();
        // Every entry takes at least four bytes: a count beyond what is left is corrupt.
        if (n > kJournalMaxCount || n > (in_.size() - at_) / 4) ok_ = false;
        return ok_ ? n : 0;
    }

private:
    bool Need(std::size_t n) {
        if (!ok_ || in_.size() - at_ < n) ok_ = false;
        return ok_;
    }
    std::string_view in_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

void EncodeGroups(Writer& w, const SharedNumberLists::Groups& g) {
    w.U32(static_cast<std::uint32_t>(g.dchannel.size()));
    for (const DChannelEntry& e : g.dchannel) {
        w.U32(static_cast<std::uint32_t>(e.line));
        w.I64(e.addedMs);
        w.Str(e.ext);
        w.Str(e.number);
        w.Str(e.deviceId);
        w.I64(e.writtenMs);
    }
    w.U32(static_cast<std::uint32_t>(g.ipCalls.size()));
    for (const IpCallEntry& e : g.ipCalls) {
        w.I64(e.putMs);
        for (const std::string* s : {&e.startText, &e.deviceId, &e.line, &e.numberA, &e.numberB, &e.direction})
            w.Str(*s);
    }
    w.U32(static_cast<std::uint32_t>(g.zmNumbers.size()));
    for (const ZmNumberEntry& e : g.zmNumbers) {
        w.I64(e.putMs);
        w.Str(e.deviceId);
        w.Str(e.line);
        w.Str(e.number);
        w.U8(e.incoming);
        w.I64(e.writtenMs);
    }
}

// `shift` moves a writer's monotonic tick onto the reader's clock.
SharedNumberLists::Groups DecodeGroups(Reader& r, std::int64_t shift, std::uint8_t version) {
    SharedNumberLists::Groups g;
    for (std::uint32_t n = r.Count(); n-- > 0 && r.ok();) {
        DChannelEntry e;
        e.line = static_cast<std::int32_t>(r.U32());
        e.addedMs = r.I64() + shift;
        e.ext = r.Str();
        e.number = r.Str();
        e.deviceId = r.Str();
        if (version != kVersionWithoutFileTimes) e.writtenMs = r.I64();
        g.dchannel.push_back(std::move(e));
    }
    for (std::uint32_t n = r.Count(); n-- > 0 && r.ok();) {
        IpCallEntry e;
        e.putMs = r.I64() + shift;
        for (std::string* s : {&e.startText, &e.deviceId, &e.line, &e.numberA, &e.numberB, &e.direction}) *s = r.Str();
        g.ipCalls.push_back(std::move(e));
    }
    for (std::uint32_t n = r.Count(); n-- > 0 && r.ok();) {
        ZmNumberEntry e;
        e.putMs = r.I64() + shift;
        e.deviceId = r.Str();
        e.line = r.Str();
        e.number = r.Str();
        e.incoming = r.U8();
        if (version != kVersionWithoutFileTimes) e.writtenMs = r.I64();
        g.zmNumbers.push_back(std::move(e));
    }
    return g;
}

}  // namespace

std::string EncodeJournalBody(const SharedNumberLists::Groups& pending, const HeldEntries& held,
                              const std::vector<std::string>& importedFiles) {
    Writer w;
    EncodeGroups(w, pending);
    w.U32(static_cast<std::uint32_t>(held.size()));
    for (const auto& [rawName, groups] : held) {
        w.Str(rawName);
        EncodeGroups(w, groups);
    }
    w.U32(static_cast<std::uint32_t>(importedFiles.size()));
    for (const std::string& token : importedFiles) w.Str(token);
    return std::move(w.out);
}

std::string SealJournal(std::string_view body, std::int64_t monoMs, std::int64_t wallMs) {
    Writer w;
    w.out.append(kMagic);
    w.U8(kVersion);
    w.I64(monoMs);
    w.I64(wallMs);
    w.out.append(body);
    const std::uint64_t sum = Fnv1a(w.out);
    w.I64(static_cast<std::int64_t>(sum));
    return std::move(w.out);
}

qv::Result<JournalContents> OpenJournal(std::string_view bytes, std::int64_t nowMonoMs, std::int64_t nowWallMs) {
    if (bytes.size() < kHeaderSize + kChecksumSize) return qv::Fail("truncated (" + std::to_string(bytes.size()) + " bytes)");
    if (bytes.substr(0, kMagic.size()) != kMagic) return qv::Fail("not a journal of pending numbers");
    const std::string_view sealed = bytes.substr(0, bytes.size() - kChecksumSize);
    Reader tail(bytes.substr(sealed.size()));
    if (static_cast<std::uint64_t>(tail.I64()) != Fnv1a(sealed)) return qv::Fail("checksum mismatch (truncated or damaged)");
    Reader r(sealed.substr(kMagic.size()));
    const std::uint8_t version = r.U8();
    if (version != kVersion && version != kVersionWithoutFileTimes)
        return qv::Fail("unknown version " + std::to_string(version));
    const std::int64_t writerMono = r.I64();
    const std::int64_t writerWall = r.I64();
    // Age at the reader = age at the write + wall time since the write.
    const std::int64_t sinceWrite = std::max<std::int64_t>(0, nowWallMs - writerWall);
    const std::int64_t shift = nowMonoMs - sinceWrite - writerMono;

    JournalContents contents;
    contents.pending = DecodeGroups(r, shift, version);
    for (std::uint32_t n = r.Count(); n-- > 0 && r.ok();) {
        std::string rawName = r.Str();
        SharedNumberLists::Groups groups = DecodeGroups(r, shift, version);
        contents.held.insert_or_assign(std::move(rawName), std::move(groups));
    }
    for (std::uint32_t n = r.Count(); n-- > 0 && r.ok();) contents.importedFiles.push_back(r.Str());
    if (!r.ok()) return qv::Fail("damaged body");
    if (!r.AtEnd()) return qv::Fail("unexpected bytes after the body");
    return contents;
}

std::optional<std::string> FileToken(const std::filesystem::path& file) {
    auto info = qv::platform::InfoOf(file, false);
    if (!info || !info->regular) return std::nullopt;
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(file, ec);
    if (ec) return std::nullopt;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(written.time_since_epoch()).count();
    return file.string() + "\n" + std::to_string(info->device) + ":" + std::to_string(info->inode) + ":" +
           std::to_string(info->size) + ":" + std::to_string(ns);
}

}  // namespace qvmanager
