// Writes the fuzz targets' seed inputs: corpus_writer <corpus folder> fills
// <folder>/fuzz_<target>/ with small files made by the project's own
// builders: recorder streams played by the simulator from sim/scenarios,
// caller-ID and DTMF signals in the recorders' 8-bit samples, recordings with
// their WAV headers and trailers, settings, slot and event files as the
// programs write them. Each file is a few KiB to a few tens of KiB, so the
// folder can be committed; the files of a target are replaced, not merged.
extern "C" {
#include <bcg729/encoder.h>
}

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/announcement_file.h"
#include "common/audio/g711.h"
#include "common/audio/wave_format.h"
#include "common/call_info_file.h"
#include "common/cti_event_file.h"
#include "common/dchannel_file.h"
#include "common/device_slot_file.h"
#include "common/device_state.h"
#include "common/ip_call_data_file.h"
#include "common/protocol_field.h"
#include "common/raw_recording_name.h"
#include "common/record_trailer.h"
#include "common/settings_data_file.h"
#include "common/sql_server_ini.h"
#include "common/wav_header.h"
#include "server/console/records/folder_scan.h"
#include "server/console/records/record_query.h"
#include "common/text.h"
#include "server/console/general_settings_request.h"
#include "server/console/console_registry.h"
#include "sim/device_sim.h"
#include "sim/framing/framer.h"
#include "sim/framing/network_frames.h"
#include "sim/framing/signalling_messages.h"
#include "sim/scenario.h"
#include "sim/sim_log.h"
#include "tests/service/decoders/signal_fixtures.h"
#include "tests/support/call_info_push.h"

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

fs::path gRoot;

void Put(const std::string& target, const std::string& name, const void* data, std::size_t size) {
    const fs::path folder = gRoot / target;
    fs::create_directories(folder);
    std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", (folder / name).c_str());
        std::exit(1);
    }
}
void Put(const std::string& target, const std::string& name, const std::string& bytes) {
    Put(target, name, bytes.data(), bytes.size());
}
void Put(const std::string& target, const std::string& name, const Bytes& bytes) {
    Put(target, name, bytes.data(), bytes.size());
}
Bytes Cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
template <std::size_t N>
Bytes FromArray(const std::array<std::uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

// The stream device `index` of a scenario sends from `from` to `to` seconds.
Bytes Played(const std::string& scenarioFile, std::size_t index, double from, double to) {
    auto scenario = qvsim::LoadScenario(fs::path(QV_SCENARIO_FOLDER) / scenarioFile);
    if (!scenario) {
        std::fprintf(stderr, "%s\n", scenario.error().message.c_str());
        std::exit(1);
    }
    static qvsim::SimLog log;
    static const bool quiet = log.OpenFile("/dev/null").has_value();
    (void)quiet;
    const auto& device = scenario->devices.at(index);
    auto framer = qvsim::MakeFramer(device.kind, device.options);
    qvsim::DeviceSim sim(device, std::move(*framer), log);
    Bytes skipped, out;
    while (sim.Advance(from, skipped)) {}
    while (sim.Advance(to, out)) {}
    return out;
}

// The E1 processors' input header: flags, idle bytes, named-line mask, chunk byte.
Bytes E1Header(bool learn, std::uint8_t idle1, std::uint8_t idle2, std::uint32_t lines, std::uint8_t chunk) {
    return {static_cast<std::uint8_t>(learn), idle1, idle2, static_cast<std::uint8_t>(lines),
            static_cast<std::uint8_t>(lines >> 8), static_cast<std::uint8_t>(lines >> 16),
            static_cast<std::uint8_t>(lines >> 24), chunk};
}
constexpr std::uint32_t Line(int n) { return 1u << (n - 1); }

void E1Streams() {
    const Bytes zsCall = Played("zs-calls.scn", 0, 0.99, 1.06);
    const Bytes zsxSetup = Played("zsx-calls.scn", 0, 0.995, 1.06);
    const Bytes zsxSecond = Played("zsx-calls.scn", 0, 3.495, 3.55);
    const Bytes zsIdle = Played("zs-calls.scn", 0, 0.1, 0.108);
    const Bytes zsOtherIdle = Played("zs-learn.scn", 0, 0.1, 0.108);
    const Bytes zsNoSignal = Played("zs-learn.scn", 0, 10.995, 11.005);
    const Bytes zsSlip = Played("zs-trunk-faults.scn", 0, 2.995, 3.01);
    const Bytes zsxIdle = Played("zsx-calls.scn", 0, 0.1, 0.108);

    Put("fuzz_e1_frames", "zs-call", Cat({0x1F, 0x40}, zsCall));
    Put("fuzz_e1_frames", "zsx-setup", Cat({0x05, 0x50}, zsxSetup));
    Put("fuzz_e1_frames", "zsx-setup-second-direction", Cat({0x3E, 0x02}, zsxSecond));

    Put("fuzz_zs_processor", "call-line-1", Cat(E1Header(false, 0x54, 0x54, Line(1) | Line(5), 0), zsCall));
    Put("fuzz_zs_processor", "learn", Cat(E1Header(true, 0, 0, Line(1) | Line(30), 0), zsIdle));
    Put("fuzz_zs_processor", "learn-other-idle", Cat(E1Header(true, 0x54, 0x54, 0x3FFFFFFF, 0), zsOtherIdle));
    Put("fuzz_zs_processor", "slip", Cat(E1Header(false, 0x54, 0x54, Line(2), 0), zsSlip));
    Put("fuzz_e1_frames", "zs-slip", Cat({0x40, 0x10}, zsSlip));
    Put("fuzz_zs_processor", "signal-off", Cat(E1Header(false, 0x2A, 0xD5, 0x3FFFFFFF, 3), zsNoSignal));

    Put("fuzz_zsx_processor", "setup-and-call-line-2", Cat(E1Header(false, 0x54, 0x54, Line(2) | Line(17), 119), zsxSetup));
    Put("fuzz_zsx_processor", "setup-line-17", Cat(E1Header(false, 0x54, 0x54, Line(2) | Line(17), 7), zsxSecond));
    Put("fuzz_zsx_processor", "learn", Cat(E1Header(true, 0, 0, Line(2), 119), zsxIdle));

    // Learner pairs: line bytes of an idle and of a busy stream.
    Put("fuzz_idle_learner", "idle-stream", Bytes(zsIdle.begin(), zsIdle.begin() + 2048));
    Put("fuzz_idle_learner", "call-stream", Bytes(zsCall.begin(), zsCall.begin() + 2048));
}

void LineSignals() {
    using namespace qv::testsig;
    // CallerId adds the message's checksum; FskBytes sends the bytes as given.
    for (auto kind : {CallerIdKind::Bell202, CallerIdKind::V23}) {
        const char* name = kind == CallerIdKind::Bell202 ? "bell202" : "v23";
        Put("fuzz_line_decoders", std::string("caller-id-mdmf-") + name,
            ToRecorder(CallerId(kind, MdmfMessage(kind, "4951234567", "IVANOV"))));
        const auto bad = WithChecksum(MdmfMessage(kind, "84951112233"), 3);
        Put("fuzz_line_decoders", std::string("caller-id-bad-checksum-") + name, ToRecorder(FskBytes(kind, bad)));
    }
    Put("fuzz_line_decoders", "caller-id-sdmf", ToRecorder(CallerId(CallerIdKind::Bell202, SdmfMessage("2201"))));
    Put("fuzz_line_decoders", "caller-id-sdmf-quiet",
        ToRecorder(CallerId(CallerIdKind::Bell202, SdmfMessage("2201"), 0.3)));
    // DTMF between stretches of line rest; the first byte (a rest sample) also
    // picks the digit table: even the ZM one, odd the ZM4 one.
    auto onLine = [](const Linear& signal, std::uint8_t first) {
        Linear all = Silence(800);
        Append(all, signal);
        Append(all, Silence(800));
        auto samples = ToRecorder(all);
        samples[0] = first;
        return samples;
    };
    Put("fuzz_line_decoders", "dtmf-all-keys", onLine(Dtmf({"0123456789*#ABCD", -3, 0, 70, 70}), 128));
    Put("fuzz_line_decoders", "dtmf-all-keys-zm4", onLine(Dtmf({"0123456789*#ABCD", -3, 0, 70, 70}), 129));
    Put("fuzz_line_decoders", "dtmf-twisted", onLine(Dtmf({"4951", -6, 4, 60, 50}), 128));
}

std::string Tone8(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(128 + std::lround(60 * std::sin(i * 0.3)));
    return s;
}
std::string AlawTone(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>(qv::audio::LinearToAlaw(static_cast<int16_t>(8000 * std::sin(i * 0.17 + (i & 1)))));
    return s;
}
std::string G729Tone(std::size_t frames) {
    auto* enc = initBcg729EncoderChannel(0);
    std::string out;
    for (std::size_t f = 0; f < frames; ++f) {
        int16_t pcm[80];
        for (int i = 0; i < 80; ++i) pcm[i] = static_cast<int16_t>(6000 * std::sin((f * 80 + i) * 0.2));
        uint8_t bits[10];
        uint8_t len = 0;
        bcg729Encoder(enc, pcm, bits, &len);
        out.append(reinterpret_cast<const char*>(bits), len);
    }
    closeBcg729EncoderChannel(enc);
    return out;
}
std::string Header(const auto& array) { return std::string(array.begin(), array.end()); }

void Recordings() {
    const std::string alaw = Header(qv::AlawWavHeader(4000)) + AlawTone(4000);
    const std::string pcm = Header(qv::PcmWavHeader(3000)) + Tone8(3000);
    const std::string g729 = Header(*qv::NetworkWavHeader(qv::audio::kTagG729a, 600)) + G729Tone(60);
    const std::string mulaw = Header(*qv::NetworkWavHeader(qv::audio::kTagMulaw, 2000)) + AlawTone(2000);
    // The first byte picks the target format.
    Put("fuzz_conversion", "zs-alaw-to-pcm", "\x00" + alaw);
    Put("fuzz_conversion", "zs-alaw-to-mp3", "\x0B" + alaw);
    Put("fuzz_conversion", "zm-pcm-to-alaw", "\x03" + pcm);
    Put("fuzz_conversion", "network-g729", "\x05" + g729);
    Put("fuzz_conversion", "network-mulaw", "\x1A" + mulaw);

    const std::string trailer = qv::StoredTrailerBytes("4951234567", "201, 202", "IVANOV");
    Put("fuzz_store_files", "recording-with-trailer", alaw.substr(0, 1000) + trailer);
    Put("fuzz_store_files", "recording-crashed-header", Header(qv::AlawWavHeader(qv::kAlawCreationDataSize)) + AlawTone(900));
    Put("fuzz_store_files", "old-trailer", pcm.substr(0, 600) + qv::BuildTrailer("2201", "17", "84951112233"));
    Put("fuzz_store_files", "marker-bumped-start", std::string("2\n17.03.2024 09 15 02\n"));
    Put("fuzz_store_files", "marker", std::string("/srv/VoiceData/20240317/line/091500.wav\n2049 131 1046 0\n17.03.2024 09 15 00\n"));
    Put("fuzz_store_files", "plan", std::string("qvsplit 1\n4951234567\nIVANOV\n2\n202\n201\n1710666900\n1710666960\n"));
}

void Settings() {
    qv::SettingsData data;
    qv::UserData admin;
    admin.name = "Администратор";
    // A hash HashPassword made of "секрет", kept fixed so the seeds are the same every run.
    admin.password = "$argon2id$v=19$m=65536,t=2,p=1$eOpraGo9IKZIOWC09fxjyA$bLh5aZYM5H93+zSonuy/JsMl6XEQBxRsC4mipxv5NjI";
    admin.active = admin.settings = admin.listening = 1;
    qv::UserData user;
    user.name = "operator";
    user.password = "legacy";
    user.allowedLines = "201-205;17";
    user.active = 1;
    data.users = {admin, user};
    data.storageRoot = "/srv/quorvox";
    data.minimumLength = 3;
    data.numberSource = 3;
    data.exclusionList = "100-199, 555";
    data.inclusionList = "0200-0299";
    data.otherTargetFormat = {{qv::audio::kTagMp3, 2, 8000, 2000, 1, 0, std::vector<std::uint8_t>(12, 0x01)}, 12};
    data.retentionDays = 30;
    data.quotaPercent = 90;
    data.transferSplit = 1;
    data.databaseInUse = 1;
    const std::string encoded = qv::EncodeSettingsData(data);
    Put("fuzz_settings_files", "data", encoded);
    Put("fuzz_settings_files", "format-block", data.otherTargetFormat.Encode());
    Put("fuzz_settings_files", "format-block-pcm", qv::TargetFormat::ZmRecorderFormat().Encode());
    Put("fuzz_settings_files", "sql-server-ini", *qv::FormatSqlServerIni({"db.local\\SQL", false, "qv", "pa=ss"}));
    Put("fuzz_settings_files", "ipext", std::string("192.168.0.31 201\r\n192.168.0.32 Секретарь 2\r\n\r\n10.0.0.7 305"));
    Put("fuzz_settings_files", "registry",
        std::string("QVService\nPort\n5517\n[QVService]\r\nPath=/opt/quorvox\r\n; comment\r\n[QVManager]\nPort = 12\n"));
    Put("fuzz_settings_files", "device-id", std::string("KOLVEN_ZS0X0001"));
    Put("fuzz_settings_files", "password-legacy", std::string("legacy\nlegacy"));
    Put("fuzz_settings_files", "password-hash", admin.password + "\nсекрет");
    // A stored hash asking for more work than this system ever uses: refused
    // without running it (it would take gigabytes and hours).
    Put("fuzz_settings_files", "password-hash-huge-cost",
        std::string("$argon2id$v=19$m=4194304,t=4000000,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaGhhc2hoYXNoaGFzaGhhc2hoYXNoaGFzaGhhc2g\nx"));
}

void Slots() {
    const fs::path folder = fs::temp_directory_path() / ("qv-corpus-slots-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::pair<qv::SlotFileKind, const char*> kinds[] = {
        {qv::SlotFileKind::ZS, "KOLVEN_ZS0X0001"}, {qv::SlotFileKind::ZM, "KOLVEN_ZM400001"},
        {qv::SlotFileKind::ZK, "KOLVEN_ZK000001"}, {qv::SlotFileKind::ZWN, "KOLVEN_ZWN00001"}};
    for (const auto& [kind, id] : kinds) {
        const auto& layout = qv::SlotLayout(kind);
        const fs::path file = folder / std::string(layout.fileName);
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << qv::NewSlotFileContent(kind);
        }
        auto f = qv::DeviceSlotFile::Open(folder, kind, qv::DeviceSlotFile::Access::Update);
        (void)f->WriteText(1, qv::SlotField::DeviceId, 0, id);
        (void)f->WriteByte(1, qv::SlotField::Presence, 0, '+');
        for (std::uint32_t line = 0; line < std::min<std::uint32_t>(layout.lines, 3); ++line)
            (void)f->WriteText(1, qv::SlotField::LineName, line, "Линия " + std::to_string(line + 1));
        if (kind == qv::SlotFileKind::ZS) {
            (void)f->WriteByte(1, qv::SlotField::IdleByte1, 0, 0x54);
            (void)f->WriteByte(1, qv::SlotField::IdleByte2, 0, 0x54);
            (void)f->WriteByte(1, qv::SlotField::LearnRequest, 0, '+');
        }
        std::ifstream in(file, std::ios::binary);
        const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Put("fuzz_slot_files", std::string(layout.fileName) + "-slot-1",
            std::string(1, static_cast<char>(kind)) + id + content);
    }
    fs::remove_all(folder);
}

void EventFiles() {
    qv::CallInfo info{"KOLVEN_ZS000001", " 5", "Приёмная", "17.03.2024 09 15 00", "00 01 15", "4951234567", "IVANOV", "201"};
    Put("fuzz_event_files", "call-info", qv::BuildCallInfoFile(info));
    Put("fuzz_event_files", "dchannel", qv::BuildDChannelFile({17, "305", "84951112233"}));
    Put("fuzz_event_files", "ip-call-data",
        *qv::BuildIpCallDataFile({"17.03.2024 09 15 00", "KOLVEN_ZWN00001", 3, "201", "4951234567", true}));
    Put("fuzz_event_files", "cti-event", qv::BuildCtiEventFile({"1", "201", "4951234567", "IVANOV"}));
    Put("fuzz_event_files", "announcement", *qv::BuildAnnouncementFile({"/srv/announce/hello.wav", 3}));
    const qv::RecordingStart start{17, 3, 2024, 9, 15, 0};
    Put("fuzz_event_files", "raw-name", qv::FormatRawRecordingName('0', start, "KOLVEN_ZS000001", 5));
    Put("fuzz_event_files", "number-list", std::string("201-205;17, 0100-0103 555"));
    std::string overCap;
    for (int i = 0; i < 20; ++i) overCap += "00000-99998;";
    Put("fuzz_event_files", "number-list-over-cap", overCap);
}

// CTI event sequences, six bytes an event (kind, time step of 20 ms, party,
// call id, number, other party; the vocabularies of fuzz_cti_events): an
// incoming call, a transfer, a group call and an outgoing call.
void CtiEvents() {
    const Bytes incoming = {0, 0, 0, 1, 1, 3, 0, 10, 3, 1, 1, 1, 2, 60, 0, 1, 0, 0};
    Put("fuzz_cti_events", "incoming", incoming);
    Put("fuzz_cti_events", "transfer",
        Bytes{0, 0, 0, 1, 1, 3, 0, 10, 3, 1, 1, 1, 0, 100, 4, 1, 1, 1, 2, 100, 0, 1, 0, 0});
    Put("fuzz_cti_events", "group",
        Bytes{0, 0, 0, 1, 0, 0, 0, 5, 6, 1, 1, 0, 0, 5, 3, 1, 1, 1, 2, 60, 6, 1, 0, 0, 2, 60, 0, 1, 0, 0});
    Put("fuzz_cti_events", "outgoing", Bytes{0, 0, 3, 2, 2, 0, 0, 5, 0, 2, 0, 4, 2, 80, 0, 2, 0, 0});
    Put("fuzz_cti_events", "event-file", qv::BuildCtiEventFile({"CO12", "77", "5123", "EXT201"}));
}

// The console server's CTI call state: events of six bytes (kind, party,
// call id, number, other party, time step; a "changedat" has its new call id
// before the time step; the vocabularies of fuzz_cti_watcher): an outgoing
// line, a group call answered by one extension, a D party, an inside call, a
// party moved to another call, parties aging out, device mode.
void CtiWatcherEvents() {
    Put("fuzz_cti_watcher", "outgoing", Bytes{0, 0, 0, 0, 3, 1, 0, 3, 0, 0, 0, 1, 2, 0, 0, 0, 0, 1});
    Put("fuzz_cti_watcher", "group", Bytes{0, 0, 1, 3, 0, 1, 0, 7, 1, 1, 0, 1, 0, 3, 1, 1, 3, 1, 0, 4, 1, 7, 3, 1,
                                           2, 7, 1, 0, 0, 1, 2, 3, 1, 0, 0, 1});
    Put("fuzz_cti_watcher", "d-party", Bytes{0, 1, 2, 0, 0, 1, 0, 9, 2, 3, 0, 1});
    Put("fuzz_cti_watcher", "inside", Bytes{0, 3, 3, 1, 0, 1, 0, 4, 3, 7, 1, 1, 0, 3, 3, 1, 7, 1});
    Put("fuzz_cti_watcher", "moved", Bytes{0, 0, 4, 0, 3, 1, 0, 3, 5, 0, 0, 1, 1, 0, 4, 0, 0, 5, 1});
    Put("fuzz_cti_watcher", "aging", Bytes{0, 0, 0, 0, 3, 1, 0, 3, 0, 0, 0, 1, 4, 0, 0, 0, 0, 0, 61});
    Put("fuzz_cti_watcher", "device", Bytes{0, 11, 0, 1, 1, 1, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 1});
}

void SimInputs() {
    for (const char* scn : {"zs-calls.scn", "zs-learn.scn", "zs-trunk-faults.scn", "zsx-calls.scn", "z1w-search.scn",
                            "zwn-ethernet-call.scn"}) {
        std::ifstream in(fs::path(QV_SCENARIO_FOLDER) / scn, std::ios::binary);
        Put("fuzz_sim_inputs", scn, std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    }
    std::ifstream wav(fs::path(QV_SCENARIO_FOLDER) / "voice-snippet.wav", std::ios::binary);
    const std::string snippet((std::istreambuf_iterator<char>(wav)), std::istreambuf_iterator<char>());
    Put("fuzz_sim_inputs", "voice-snippet-head.wav", snippet.substr(0, 4000));
    Put("fuzz_sim_inputs", "host-query", std::string("\x04\x06\x05\x04\x03\x02\x01QUE", 10));
    std::string parameters("\x09\x06\x05\x04\x03\x02\x01PRO", 10);
    parameters += std::string("\x00\x4B\x4F\x4C\x56\x01\xC0\xA8\x00\x15\x00\x4B\x4F\x4C\x56\x02\xC0\xA8\x00\x0A\x00\x00\x13\x88\x13\x89\x02", 27);
    parameters += std::string(13, '\0');
    Put("fuzz_sim_inputs", "host-parameters", parameters);
    // Commands to the simulated Z1W as the recording computer injects them.
    const qvsim::net::Mac z1w{'Z', '1', 'W', 'K', 0x00, 0x05};
    auto command = [&](const char* word, std::size_t tail) {
        Bytes payload(8, 0);
        payload.insert(payload.end(), word, word + 3);
        for (std::size_t i = 0; i < tail; ++i) payload.push_back(static_cast<std::uint8_t>(0x30 + i));
        return qvsim::net::UdpFrame({}, z1w, {}, {192, 168, 0, 40}, 5520, 5521, payload);
    };
    Put("fuzz_sim_inputs", "z1w-query-frame", command("QUE", 0));
    Put("fuzz_sim_inputs", "z1w-settings-frame", command("PRO", 60));
}

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every seed written is committed with the same bytes, and nothing else is
// committed; returns the number of differences, each printed.
int CompareWithCommitted(const fs::path& written, const fs::path& committed) {
    int differences = 0;
    for (const auto& e : fs::recursive_directory_iterator(written)) {
        if (!e.is_regular_file()) continue;
        const fs::path there = committed / fs::relative(e.path(), written);
        if (!fs::exists(there)) {
            std::printf("not committed: %s\n", there.c_str());
            ++differences;
        } else if (ReadAll(there) != ReadAll(e.path())) {
            std::printf("committed bytes differ: %s\n", there.c_str());
            ++differences;
        }
    }
    for (const auto& e : fs::recursive_directory_iterator(committed)) {
        if (e.is_regular_file() && !fs::exists(written / fs::relative(e.path(), committed))) {
            std::printf("committed but not written (a finding's input belongs in the writer): %s\n", e.path().c_str());
            ++differences;
        }
    }
    return differences;
}

// The ZWN USB stream (reads of 8 x the length byte) and the Z1W steps
// (frames of two length bytes: a pick byte, then (offset, value) pairs).
void ZwnAndZ1w() {
    const std::string sep("\x0A\xFF\x0A\xFF\x0A", 5);
    auto rtp = [](int from, int to, char fill, int audio) {
        std::string p(10, '\0');
        p[2] = static_cast<char>(from >> 8);
        p[3] = static_cast<char>(from & 0xFF);
        p[4] = static_cast<char>(to >> 8);
        p[5] = static_cast<char>(to & 0xFF);
        const int length = 8 + 12 + audio;
        p[6] = static_cast<char>(length >> 8);
        p[7] = static_cast<char>(length & 0xFF);
        p += std::string("\x80\x08", 2) + std::string(10, '\0') + std::string(static_cast<std::size_t>(audio), fill);
        p += std::string("\x0A\x00\x00\x01\x0A\x00\x00\x02", 8);
        return p;
    };
    auto reads = [](const std::string& stream) {
        std::string out;
        for (std::size_t at = 0; at < stream.size(); at += 8 * 100) {
            const std::string part = stream.substr(at, 8 * 100);
            out += static_cast<char>(part.size() / 8 + (part.size() % 8 ? 1 : 0));
            out += part;
            out.resize(out.size() + (8 - part.size() % 8) % 8, '\x55');
        }
        return out;
    };
    std::string call = sep + std::string(40, '\x99');
    for (int n = 0; n < 12; ++n) call += sep + rtp(8000, 8002, 0x11, n % 2 ? 320 : 160) + sep + rtp(8002, 8000, 0x22, 160);
    call += sep;
    Put("fuzz_zwn_stream", "usb-call", reads(call));
    const std::string sip = "INVITE sip:305@10.0.0.2 SIP/2.0\r\nFrom: <sip:201@10.0.0.1>\r\nTo: <sip:305@10.0.0.2>\r\n\r\n";
    std::string signalling = sep + std::string(40, '\x99') + sep;
    std::string packet(10, '\0');
    packet[2] = static_cast<char>(0x13);
    packet[3] = static_cast<char>(0xC4);
    packet[4] = static_cast<char>(0x13);
    packet[5] = static_cast<char>(0xC4);
    signalling += packet + sip + std::string("\x0A\x00\x00\x01\x0A\x00\x00\x02", 8) + sep;
    signalling += std::string("\x0A\xFF\x0A\x41", 4) + std::string(40, 'x') + sep;
    Put("fuzz_zwn_stream", "usb-signalling", reads(signalling));

    // A search registers the Z1W (announcement), its reply comes, a write
    // is asked at the next announcement and confirmed by a later reply.
    auto frame = [](std::uint8_t pick) { return std::string("\x00\x01", 2) + static_cast<char>(pick); };
    // Pick byte: bits 0-1 the frame (0 announcement, 1 reply, else raw),
    // 0x10 a search runs, 0x20 a write is asked, 0x40 the frame is cut.
    std::string exchange = frame(0x10) + frame(0x01) + frame(0x20);
    for (int k = 0; k < 6; ++k) exchange += frame(0x02);  // 100 ms each: the query follows
    exchange += frame(0x01);
    Put("fuzz_z1w_steps", "search-read-write", exchange);
    Put("fuzz_z1w_steps", "short-reply", frame(0x10) + frame(0x40 | 0x01) + std::string("\x00\x05\x41\x39\x27\x3A\x10", 7));
}

// Forwarded signalling payloads (message and trailer) and display fields.
void Signalling() {
    using namespace qvsim::net;
    const CallTrailer t{{10, 0, 0, 7}, {10, 0, 0, 8}};
    Put("fuzz_sip_signalling", "invite", SipMessage("INVITE", "201", "305", 8000, t));
    Put("fuzz_sip_signalling", "ok", SipMessage("SIP/2.0 200 OK", "201", "305", 6000, t));
    Put("fuzz_sip_signalling", "bye", SipMessage("BYE", "305", "201", 0, t));
    Put("fuzz_sip_signalling", "tel-uri", "INVITE x\r\nFrom: <tel:201>\r\nTo: <sip:305@b>\r\nm=audio 8000 R\r\n" +
                                              std::string(8, '\x01'));
    const Address media{192, 168, 1, 20};
    const CallTrailer h{media, {192, 168, 1, 30}};
    Put("fuzz_h225_signalling", "setup", H225Setup("201", "305", media, {8000}, h));
    Put("fuzz_h225_signalling", "setup-ports", H225Setup("201", "305", media, {8000, 8001, 8000}, h));
    Put("fuzz_h225_signalling", "setup-near", H225Setup("201", "305", {192, 168, 1, 21}, {7000}, h));
    const CallTrailer m{{10, 0, 0, 1}, {192, 168, 1, 20}};
    Put("fuzz_mgcp_signalling", "incoming",
        MgcpMessage("RQNT", "S: " + MgcpDisplay("NAME") + "," + MgcpDisplay("20505") + ",ring\r\n", m));
    Put("fuzz_mgcp_signalling", "digit", MgcpMessage("RQNT", "S: " + MgcpDialled("3") + "\r\n", m));
    Put("fuzz_mgcp_signalling", "displays-tone",
        MgcpMessage("RQNT", MgcpDisplay("A") + MgcpDisplay("34") + MgcpDisplay("56") + " tone\r\n", m));
    Put("fuzz_mgcp_signalling", "dlcx", MgcpMessage("DLCX", "", m));
    Put("fuzz_display_text", "latin", "(00,00,004142)");
    Put("fuzz_display_text", "cyrillic", "(00,00,00968B8EE6E7AB)");
    Put("fuzz_display_text", "dialled", "(00,00,00,00,3132)");
    Put("fuzz_display_text", "out-of-step", "(12345673132)");
}

// The console's records results as the console server writes them (both
// forms, after the code field), and the fields of a new record push.
void ConsoleResults() {
    auto call = [](int i) {
        qv::CallRow row;
        row.co = i % 2 ? "Приёмная" : "L" + std::to_string(i);
        row.date = "20240102";
        row.time = "10:" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ":00";
        row.length = "00:01:05";
        row.ext = i % 3 ? "201,202" : "203";
        row.iext = 0;
        row.number = "8495123456" + std::to_string(i % 10);
        row.callerId = "101";
        row.comment = i % 4 ? " " : "комментарий длиннее двадцати";
        row.notAutoDel = i % 2;
        return row;
    };
    auto database = [&](int rows) {
        std::string texts;
        for (int i = 0; i < rows; ++i) texts += qvhttp::RecordRowText(call(i % 60));
        return qv::FieldBytes("y", 2) +
               qvhttp::DatabaseResultBytes(qvhttp::ProgressValues(static_cast<std::size_t>(rows)), texts);
    };
    Put("fuzz_records_result", "database-empty", database(0));
    Put("fuzz_records_result", "database-3-rows", database(3));
    Put("fuzz_records_result", "database-120-rows", database(120));
    std::string scan = qv::FieldBytes("n", 2);
    std::vector<std::string> batch;
    for (int i = 0; i < 12; ++i) {
        const std::string when = "02.01.2024 1" + std::to_string(i % 3) + ":00:00";
        batch.push_back(qv::FieldBytes(when, 30) + qv::FieldBytes(i % 2 ? "Склад" : "L1", 30) +
                        qv::FieldBytes("00:00:07", 10) + qv::FieldBytes("84950000000", 35) +
                        qv::FieldBytes("201,202", 100) + qv::FieldBytes("101", 30) +
                        qv::FieldBytes(i % 2 ? "" : "звонок", 100) + qv::FieldBytes(i % 2 ? "1" : "0", 1) +
                        qv::FieldBytes(std::to_string(i % 3), 2));
        if (batch.size() == qvhttp::kScanBatchRows) {
            scan += qvhttp::ScanBatchBytes(batch);
            batch.clear();
        }
    }
    scan += qvhttp::ScanBatchBytes(batch) + qvhttp::ScanEndBytes();
    Put("fuzz_records_result", "folder-scan-12-rows", scan);
    Put("fuzz_records_result", "folder-scan-empty", qv::FieldBytes("n", 2) + qvhttp::ScanEndBytes());

    Put("fuzz_records_result", "new-record-push", qv::test::CallInfoPushFields(qv::test::SampleCallInfo()));
}

// A console request: the command field, then each field at its width.
std::string Request(char letter, const std::vector<std::pair<std::string, std::size_t>>& fields) {
    std::string out = qv::FieldBytes(std::string(1, letter), 2);
    for (const auto& [text, width] : fields) out += qv::FieldBytes(qv::Utf8ToCp1251(text), width);
    return out;
}

// Every request the console sends, with the fields its pages fill in.
void ConsoleRequests() {
    const std::string t = "fuzz_request_cycle";
    const std::string zm = "KOLVEN_0M000005", zs = "KOLVEN_0S000002", zm4 = "KOLVEN_0M400006";
    const std::vector<std::pair<std::string, std::size_t>> user = {
        {"Иван", 100}, {"секрет", 100}, {"1", 1}, {"0", 1}, {"1", 1}, {"0", 1}, {"201-205", 500}, {"Склад", 100}};
    std::vector<std::pair<std::string, std::size_t>> edit = user;
    edit.insert(edit.begin(), {"clerk", 100});
    edit.erase(edit.begin() + 2);
    std::vector<std::pair<std::string, std::size_t>> deactivateFirst = edit;
    deactivateFirst[0].first = deactivateFirst[1].first = "admin";
    deactivateFirst[2].first = "0";
    std::vector<std::pair<std::string, std::size_t>> general;
    const std::vector<std::string> generalTexts = {
        "1", "0", "/tmp/qv-none", "0", "", "1", "0", "100", "0", "0", "1", "", "", "0", "200-210", "", "1", "8000",
        "1", "8", "1", "8000", "6", "16000", "2", "8", "2", "8000", "1", zs, "1", "sqlhost", "0", "sa", "pass=word"};
    for (std::size_t i = 0; i < generalTexts.size(); ++i)
        general.push_back({generalTexts[i], qvhttp::GeneralSettingsFieldWidths()[i]});
    const std::string day = "05.03.2024", when = "05.03.2024 09:15:00";

    Put(t, "a-login", Request('a', {{"admin", 100}, {"admin pw", 100}}));
    Put(t, "a-unknown", Request('a', {{"nobody", 100}, {"x", 100}}));
    Put(t, "b-settings", Request('b', general));
    Put(t, "c-zm-line-flag", Request('c', {{zm, 30}, {"1", 2}, {"1", 1}}));
    Put(t, "d-query", Request('d', {{day, 30}, {"00:00:00", 30}, {day, 30}, {"23:59:59", 30}, {"1", 1}, {"Sales 1;CO3", 500},
                                    {"1", 1}, {"201-205", 500}, {"0", 1}, {"", 500}}));
    Put(t, "e-password", Request('e', {{"clerk", 100}, {"новый", 100}}));
    Put(t, "f-add-user", Request('f', user));
    Put(t, "g-delete-user", Request('g', {{"clerk", 100}}));
    Put(t, "h-edit-user", Request('h', edit));
    Put(t, "h-deactivate-first", Request('h', deactivateFirst));
    Put(t, "i-fetch", Request('i', {{"Sales 1", 30}, {when, 30}, {"4951234567", 50}, {"201", 50}}));
    Put(t, "j-logout", Request('j', {}));
    Put(t, "k-zs-values", Request('k', {{zs, 30}, {"54", 10}}));
    Put(t, "l-listen", Request('l', {{zm + "1", 30}}));
    Put(t, "s-stop-listening", Request('s', {}));
    Put(t, "m-comment", Request('m', {{"Sales 1", 30}, {day, 30}, {"09:15:00", 30}, {"перезвонить", 100}}));
    Put(t, "n-delete", Request('n', {{"1", 10}, {"Sales 1", 30}, {when, 30}, {"4951234567", 50}, {"201", 50}}));
    Put(t, "o-line-names", Request('o', {{"0", 10}, {"0", 10}, {"1", 10}, {zs, 30}, {"0", 10}}));
    Put(t, "p-learn", Request('p', {{zs, 30}}));
    Put(t, "q-forget", Request('q', {{zm, 30}}));
    Put(t, "r-keep", Request('r', {{"Sales 1", 30}, {when, 30}, {"1", 1}}));
    Put(t, "w-link-test", Request('w', {{"", 30}, {"", 20}}));
    Put(t, "z-traffic", Request('z', {{"01.03.2024", 30}, {"31.03.2024", 30}, {"1", 1}}));
    Put(t, "y-write-params", Request('y', {{zm4, 30}, {std::string(49, 'A'), 49}}));
    Put(t, "x-read-params", Request('x', {{zm4, 30}}));
    Put(t, "1-announcement", Request('1', {{zm4, 30}, {"1", 2}, {"5", 2}, {"/tmp/qv-none/hello.wav", 500}}));
    Put(t, "2-delete-announcement", Request('2', {{zm4, 30}, {"1", 2}}));
    Put(t, "3-search", Request('3', {}));
    Put(t, "4-replace-announcement", Request('4', {{zm4, 30}, {"5", 2}, {"/tmp/qv-none/hello.wav", 500}}));
    Put(t, "5-restart", Request('5', {}));
    Put(t, "unlisted", Request('Q', {}));
    Put(t, "a-line-break-name", Request('a', {{"x\n01.01.2020 00:00:00 forged", 100}, {"p", 100}}));
}

// Browser requests: target, form body, Cookie and Host, separated by NUL bytes.
void WebRequests() {
    auto request = [](const std::string& target, const std::string& body, const std::string& cookie,
                      const std::string& host) { return target + '\0' + body + '\0' + cookie + '\0' + host; };
    Put("fuzz_web_requests", "login-form", request("/", "login=admin&password=a+b%21&submit=%C2%EE%E9%F2%E8", "", "qv.example:5519"));
    Put("fuzz_web_requests", "query-form",
        request("/new?date1=01.02.2026+10%3A00%3A00&date2=28.02.2026+23:59:59&lines=1-3&ext=201&number=", "",
                "a=1; websession=0123456789abcdef0123456789abcdef", "192.168.1.10:5519"));
    Put("fuzz_web_requests", "markup", request("/x?a=%3Cscript%3E&b='\"&c=%00%zz%4", "", "websession=\"bad\"", "x'+alert(1)+'"));
    Put("fuzz_web_requests", "ipv6-host", request("/lines", "", "websession=", "[fe80::1]:5519"));
}

// The analogue and ZK recorders' streams as the simulator plays their
// scenarios. The ZM seed runs from before the first ring past the answer
// (the caller ID between the rings, a dialled outgoing call on line 2), so
// the fuzzer starts from an answered call with its caller number.
void AnalogueStreams() {
    Put("fuzz_zm_stream", "answered-call-with-caller-id", Cat({63}, Played("zm-calls.scn", 0, 0.0, 12.5)));
    Put("fuzz_zm_stream", "rings-and-caller-id", Cat({7}, Played("zm-calls.scn", 0, 0.3, 4.0)));
    Put("fuzz_zm_stream", "hang-ups", Cat({31}, Played("zm-calls.scn", 0, 8.8, 10.0)));

    // `head`, then at most `cap` bytes of a scenario's stream from `from` on.
    auto stretch = [](const Bytes& head, const char* scenario, double from, double seconds, std::size_t cap) {
        Bytes stream = Played(scenario, 0, from, from + seconds);
        stream.resize(std::min(stream.size(), cap));
        return Cat(head, stream);
    };
    // ZM4: 4 KiB of the stream a call; the second byte 0 or 64 also plays the
    // bytes as every line's samples with a good AnnouncementFile (delay 0 or
    // 1), 1 with the input's own bytes as the file.
    auto zm4 = [&](std::uint8_t chunk, std::uint8_t mode, double from) {
        return stretch({chunk, mode}, "zm4-calls.scn", from, 0.5, 4096);
    };
    Put("fuzz_zm4_stream", "ring", zm4(199, 5, 0.5));
    Put("fuzz_zm4_stream", "caller-id", zm4(159, 7, 2.0));
    Put("fuzz_zm4_stream", "dialled", zm4(40, 9, 1.0));
    Put("fuzz_zm4_stream", "lines-busy-announcement", zm4(80, 0, 6.2));
    Put("fuzz_zm4_stream", "lines-busy-announcement-delayed", zm4(80, 64, 3.1));
    Put("fuzz_zm4_stream", "lines-busy-own-file", zm4(80, 1, 6.2));

    // ZK: 2 KiB of the stream (the first two bytes pick the read sizes).
    auto zk = [&](std::uint8_t a, std::uint8_t b, double from) { return stretch({a, b}, "zk-calls.scn", from, 0.2, 2048); };
    Put("fuzz_zk_stream", "call-start", zk(96, 20, 0.49));
    Put("fuzz_zk_stream", "three-calls", zk(3, 0, 1.6));
    Put("fuzz_zk_stream", "hang-up", zk(50, 200, 2.95));
    const std::string tone = AlawTone(2048);
    Put("fuzz_zk_stream", "tone", Cat({11, 7}, Bytes(tone.begin(), tone.end())));
}

// Answer files of both layouts and AnnouncementFiles as the programs write them.
void DeviceState() {
    const Bytes macs = {0x00, 0x4B, 0x4F, 0x4C, 0x56, 0x01, 192, 168, 0, 21, 0x02, 0x11, 0x0A, 0x1B, 0x2C, 0x3D,
                        192, 168, 0, 10};
    Put("fuzz_device_state", "zsx-answer", Cat(macs, {0x00, 0x00, 0x13, 0x88, 0x13, 0x89, 0x02, 0x15, 0, 0, 0, 0}));
    Put("fuzz_device_state", "zm4-answer-short", Cat(macs, {0x00, 0x00, 0x13, 0x88, 0x13, 0x89, 0x01}));
    Bytes zwn = Cat(macs, {0x02, 0x00, 0x00});
    for (std::uint16_t v : {5000, 5001, 1400, 1, 2, 3, 4, 0xFFFF, 0xFFFF, 7, 8}) {
        zwn.push_back(static_cast<std::uint8_t>(v >> 8));
        zwn.push_back(static_cast<std::uint8_t>(v));
    }
    Put("fuzz_device_state", "zwn-answer", zwn);
    Put("fuzz_device_state", "announcement", *qv::BuildAnnouncementFile({"/srv/announce/приветствие.wav", 3}));
    Put("fuzz_device_state", "announcement-at-once", *qv::BuildAnnouncementFile({"/srv/announce/hello.wav", 0}));
}

// Frames for the packet dispatcher, each behind its two length bytes: a
// two-way forwarded call and an ARP announcement as they are on the wire
// (first byte 3 mod 4: taken as they are), and edits of the target's own
// RTP frame (first byte even, then offset and value pairs: payload type,
// ports, the trailer).
void NetworkFrames() {
    using namespace qvsim::net;
    auto framed = [](const Bytes& frame) { return Cat({static_cast<std::uint8_t>(frame.size() >> 8),
                                                       static_cast<std::uint8_t>(frame.size())}, frame); };
    const Mac recorder{0x00, 0x4B, 0x4F, 0x49, 0x01, 0x2C};
    const Mac taken{0x03, 0x00, 0x00, 0x00, 0x00, 0x01};  // first byte 3: the frame is taken as it is
    CallPlan call;
    call.via = {recorder, {10, 0, 0, 5}, {10, 0, 0, 1}, taken};
    call.partyA = {10, 0, 0, 7};
    call.partyB = {10, 0, 0, 8};
    call.portA = 10000;
    call.portB = 20000;
    call.packets = 60;
    call.audio = [](int d, int n, int i) { return static_cast<std::uint8_t>((n * 977 + i * 31 + d * 7) * 2654435761u >> 24); };
    Bytes calls;
    for (const TimedFrame& f : CallFrames(call)) calls = Cat(calls, framed(f.bytes));
    Put("fuzz_network_frames", "forwarded-call", calls);
    call.payloadType = 18;
    call.bytesPerPacket = 20;
    call.portA = call.portB = 8000;
    call.packets = 40;
    Bytes g729;
    for (const TimedFrame& f : CallFrames(call)) g729 = Cat(g729, framed(f.bytes));
    Put("fuzz_network_frames", "forwarded-g729-equal-ports", g729);
    Bytes arp = ArpAnnouncement({0x00, 0x4B, 0x4F, 0x49, 0x01, 0x2D}, {10, 0, 0, 6});
    arp[0] = 0x03;
    Put("fuzz_network_frames", "announcement", framed(arp));
    // Edits of the valid frame (Ethernet 14 + IPv4 20 + UDP 8 + RTP 12):
    // payload type at 43, ports at 34..37, the trailer after the payload.
    Bytes edits;
    for (int n = 0; n < 40; ++n) {
        const Bytes e = {0x00, 43, static_cast<std::uint8_t>(n % 3 == 0 ? 0 : n % 3 == 1 ? 8 : 18), 35,
                         static_cast<std::uint8_t>(n % 5), 37, static_cast<std::uint8_t>(n % 7)};
        edits = Cat(edits, framed(e));
    }
    Put("fuzz_network_frames", "rtp-edits", edits);
}

// The console server's `ondata` list and request command fields.
void ServerFiles() {
    Put("fuzz_server_files", "ondata",
        qvhttp::EncodeOnlineConsoleList({{"192.168.0.31", "Администратор"}, {"10.0.0.7", "operator"}}));
    Put("fuzz_server_files", "ondata-ascii", qvhttp::EncodeOnlineConsoleList({{"127.0.0.1", "admin"}}));
    Put("fuzz_server_files", "command-login", std::string("a\0", 2));
    Put("fuzz_server_files", "command-query", std::string("q1"));
}

void WriteAll() {
    E1Streams();
    LineSignals();
    Recordings();
    Settings();
    Slots();
    EventFiles();
    CtiEvents();
    SimInputs();
    CtiWatcherEvents();
    ZwnAndZ1w();
    Signalling();
    ConsoleResults();
    ConsoleRequests();
    WebRequests();
    AnalogueStreams();
    DeviceState();
    NetworkFrames();
    ServerFiles();
}

}  // namespace

// The targets named that have no seed in their folder, each printed: a
// target without seeds is not run by libFuzzer at all.
int Unseeded(const fs::path& corpus, int count, char** targets) {
    int unseeded = 0;
    for (int i = 0; i < count; ++i) {
        bool seeded = false;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(corpus / targets[i], ec)) seeded = seeded || e.is_regular_file();
        if (!seeded) {
            std::printf("no seeds: %s\n", (corpus / targets[i]).c_str());
            ++unseeded;
        }
    }
    return unseeded;
}

//   fuzz_corpus_writer <corpus folder>          writes the seeds there
//   fuzz_corpus_writer --check <corpus folder>  checks the committed seeds are what it writes
//   fuzz_corpus_writer --seeded <corpus folder> <target>...  checks every target has seeds
int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--seeded") {
        const int unseeded = Unseeded(argv[2], argc - 3, argv + 3);
        if (unseeded == 0) std::printf("every one of the %d targets has seeds\n", argc - 3);
        return unseeded == 0 && argc > 3 ? 0 : 1;
    }
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: %s [--check] <corpus folder>\n", argv[0]);
        return 2;
    }
    if (!check) {
        gRoot = argv[1];
        WriteAll();
        std::printf("seeds written to %s\n", gRoot.c_str());
        return 0;
    }
    gRoot = fs::temp_directory_path() / ("qv-corpus-check-" + std::to_string(::getpid()));
    fs::remove_all(gRoot);
    WriteAll();
    const int differences = CompareWithCommitted(gRoot, argv[2]);
    fs::remove_all(gRoot);
    if (differences == 0) std::printf("the committed seeds are the writer's\n");
    return differences == 0 ? 0 : 1;
}
