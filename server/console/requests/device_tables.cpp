// The line and device table requests: in-place field writes into the
// DeviceSlotFiles of the DataFolder, through which the capture service learns
// line names, the idle values of ZS recorders and the ZM line flags.
//
//   c SetZmLineFlag      DeviceId 30, line 2 (1 to 4), flag 1 ("T": '-', else '+')
//   k SetZsDeviceValues  DeviceId 30, values 10 ("17 200": the two idle bytes)
//   o SaveLineNames      four groups (ZWN and Z1W, ZK, ZS, ZM), each a count 10,
//                        that many DeviceIds 30, then count x m names 30
//                        (m = 40, 8, 30, 4); new names also go into the
//                        outside server's Norvanta.dbo.Channels
//   p ReadZsLineValues   DeviceId 30; learns the idle pair; replies 3 + 3
//   q ForgetDevice       DeviceId 30; frees the recorder's record
//
// Every record of a file is searched (a recorder may sit in any of them).
// The files belong to the installation: they are opened for update and
// written field by field, never created or extended; a file that does not
// open holds no recorder. Every field is read and checked before anything is
// written: a DeviceId that is not a recorder's, one of another family than
// the request's, a line outside the recorder's lines or a value that is not
// a number ends the request with nothing written.

#include "common/device_slot_file.h"
#include "common/odbc.h"
#include "common/protocol_io.h"
#include "common/sql_server_connection.h"
#include "common/text.h"
#include "platform/fs/file_ops.h"
#include "server/console/requests/device_request.h"
#include "server/console/requests/handlers.h"
#include "server/console/server_state.h"

namespace qvhttp {

namespace {

using qv::DeviceKind;
using qv::DeviceSlotFile;
using qv::SlotField;
using qv::SlotFileKind;

constexpr std::size_t kLineFieldWidth = 2;
constexpr std::size_t kFlagFieldWidth = 1;
constexpr std::size_t kValuesFieldWidth = 10;
constexpr std::size_t kCountFieldWidth = 10;
constexpr std::size_t kNameFieldWidth = 30;
constexpr std::size_t kIdleValueWidth = 3;

constexpr int kLearnAttempts = 10;
constexpr auto kLearnInterval = std::chrono::milliseconds(2000);
constexpr auto kSqlLoginTimeout = std::chrono::seconds(5);

constexpr std::string_view kChannelLookup = "SELECT Name FROM Norvanta.dbo.Channels WHERE Name = ?";
constexpr std::string_view kChannelInsert = "INSERT INTO Norvanta.dbo.Channels (Name) VALUES (?)";

qv::Result<DeviceSlotFile> OpenForUpdate(const ServerState& state, SlotFileKind kind) {
    return DeviceSlotFile::Open(state.dataFolder, kind, DeviceSlotFile::Access::Update);
}

// The records of `file` that belong to `id`, in order (all of them are searched).
std::vector<std::uint32_t> RecordsOf(const DeviceSlotFile& file, const std::string& id) {
    std::vector<std::uint32_t> found;
    for (std::uint32_t r = 0; r < file.layout().records; ++r) {
        auto held = file.ReadText(r, SlotField::DeviceId);
        if (held && *held == id) found.push_back(r);
    }
    return found;
}

std::optional<std::uint32_t> FirstRecordOf(const DeviceSlotFile& file, const std::string& id) {
    auto found = RecordsOf(file, id);
    if (found.empty()) return std::nullopt;
    return found.front();
}

qv::Status Refuse(std::string why) { return qv::Fail(std::move(why) + "; nothing written"); }

qv::Status RequireFamily(const qv::DeviceId& id, SlotFileKind family) {
    if (qv::SlotFileFor(id.kind) == family) return {};
    return Refuse("recorder " + id.text + " is a " + std::string(qv::DeviceKindName(id.kind)) +
                  ", not one of this request's family");
}

// --- SaveLineNames ---------------------------------------------------------

struct NameGroup {
    SlotFileKind file;
    std::uint32_t namesPerRecorder;
    std::vector<qv::DeviceId> recorders;
    std::vector<std::string> names;  // cut to 16 characters, UTF-8
};

// A name as the slot file will hold it: cut to the field's 16 characters
// (Windows-1251 has one byte per character), trailing blanks left to the
// writer's padding.
std::string CutName(const std::string& utf8) {
    std::string bytes = qv::Utf8ToCp1251(utf8);
    if (bytes.size() > qv::kSlotLineNameWidth) bytes.resize(qv::kSlotLineNameWidth);
    return qv::Cp1251ToUtf8(bytes);
}

qv::Result<NameGroup> ReadNameGroup(qv::platform::Connection& connection, SlotFileKind file,
                                    std::uint32_t namesPerRecorder) {
    NameGroup group{file, namesPerRecorder, {}, {}};
    auto countText = qv::ReadField(connection, kCountFieldWidth);
    if (!countText) return tl::unexpected(countText.error());
    const auto count = DecimalNumber(*countText);
    // A family cannot have more recorders than its file has records.
    if (!count || *count > qv::SlotLayout(file).records)
        return qv::Fail("a count of \"" + *countText + "\" recorders for the " +
                        std::string(qv::SlotLayout(file).fileName) + " file");
    std::vector<std::string> ids;
    for (std::uint32_t i = 0; i < *count; ++i) {
        auto id = qv::ReadField(connection, kDeviceIdFieldWidth);
        if (!id) return tl::unexpected(id.error());
        ids.push_back(std::move(*id));
    }
    for (std::uint32_t i = 0; i < *count * namesPerRecorder; ++i) {
        auto name = qv::ReadField(connection, kNameFieldWidth);
        if (!name) return tl::unexpected(name.error());
        group.names.push_back(CutName(*name));
    }
    // Checked only once the whole group has been read, so a refusal is logged
    // for the request rather than for a half-read stream.
    for (const std::string& text : ids) {
        auto id = CheckedDeviceId(text);
        if (!id) return tl::unexpected(id.error());
        if (qv::SlotFileFor(id->kind) != file)
            return qv::Fail("recorder " + id->text + " listed with the " + std::string(qv::SlotLayout(file).fileName) +
                            " recorders");
        group.recorders.push_back(std::move(*id));
    }
    return group;
}

// Writes each recorder's names into its first record; a recorder without a
// record writes nothing and the next one still takes its own names.
void WriteGroupNames(const ServerState& state, const NameGroup& group) {
    auto file = OpenForUpdate(state, group.file);
    if (!file) return;
    for (std::size_t j = 0; j < group.recorders.size(); ++j) {
        const auto record = FirstRecordOf(*file, group.recorders[j].text);
        if (!record) continue;
        for (std::uint32_t k = 0; k < group.namesPerRecorder; ++k)
            (void)file->WriteText(*record, SlotField::LineName, k, group.names[j * group.namesPerRecorder + k]);
    }
}

// Enters every name that no channel has yet into Norvanta.dbo.Channels: one
// connection for the whole list, the names passed as parameters, and the
// first failure ends the work (an unreachable server costs one login time-out,
// not one per name).
qv::Status EnterChannelNames(const ServerState& state, const qv::SqlServerSettings& sql,
                             const std::vector<std::string>& names) {
    static const qv::odbc::OdbcEnvironment environment;
    std::string connectionString = qv::SqlServerConnectionString(sql, state.options.sqlDriver, state.options.sqlAttributes);
    auto connected = qv::odbc::OdbcConnection::Connect(environment, connectionString, kSqlLoginTimeout, sql.password);
    std::fill(connectionString.begin(), connectionString.end(), '\0');
    if (!connected) return qv::Fail("channel names not entered: " + connected.error().message);
    qv::odbc::OdbcConnection& connection = **connected;
    for (const std::string& name : names) {
        auto known = connection.HasRow(std::string(kChannelLookup), {name});
        if (!known) return qv::Fail("channel names not entered: " + known.error().message);
        if (*known) continue;
        if (auto added = connection.Execute(std::string(kChannelInsert), {name}); !added)
            return qv::Fail("channel names not entered: " + added.error().message);
    }
    return {};
}

}  // namespace

qv::Status SetZmLineFlag(RequestContext& request) {
    auto id = ReadDeviceIdField(request.connection);
    if (!id) return tl::unexpected(id.error());
    auto lineText = qv::ReadField(request.connection, kLineFieldWidth);
    if (!lineText) return tl::unexpected(lineText.error());
    auto flag = qv::ReadField(request.connection, kFlagFieldWidth);
    if (!flag) return tl::unexpected(flag.error());
    if (auto family = RequireFamily(*id, SlotFileKind::ZM); !family) return family;
    const auto line = DecimalNumber(*lineText);
    if (!line || *line < 1 || *line > qv::SlotLayout(SlotFileKind::ZM).lines)
        return Refuse("line \"" + *lineText + "\" of ZM recorder " + id->text);

    auto file = OpenForUpdate(request.state, SlotFileKind::ZM);
    if (!file) return {};
    const auto record = FirstRecordOf(*file, id->text);
    if (!record) return {};
    const std::uint8_t value = *flag == "T" ? '-' : '+';
    return file->WriteByte(*record, SlotField::LineFlag, *line - 1, value);
}

qv::Status SetZsDeviceValues(RequestContext& request) {
    auto id = ReadDeviceIdField(request.connection);
    if (!id) return tl::unexpected(id.error());
    auto values = qv::ReadField(request.connection, kValuesFieldWidth);
    if (!values) return tl::unexpected(values.error());
    if (auto family = RequireFamily(*id, SlotFileKind::ZS); !family) return family;
    const std::size_t blank = values->find(' ');
    if (blank == std::string::npos) return Refuse("idle values \"" + *values + "\" without a blank");
    const auto first = DecimalNumber(qv::TrimBlanks(std::string_view(*values).substr(0, blank)));
    const auto second = DecimalNumber(qv::TrimBlanks(std::string_view(*values).substr(blank + 1)));
    if (!first || !second) return Refuse("idle values \"" + *values + "\" are not two numbers");

    auto file = OpenForUpdate(request.state, SlotFileKind::ZS);
    if (!file) return {};
    for (std::uint32_t record : RecordsOf(*file, id->text)) {
        if (auto w = file->WriteByte(record, SlotField::IdleByte1, 0, static_cast<std::uint8_t>(*first)); !w) return w;
        if (auto w = file->WriteByte(record, SlotField::IdleByte2, 0, static_cast<std::uint8_t>(*second)); !w) return w;
    }
    return {};
}

qv::Status SaveLineNames(RequestContext& request) {
    constexpr std::pair<SlotFileKind, std::uint32_t> kGroups[] = {
        {SlotFileKind::ZWN, 40}, {SlotFileKind::ZK, 8}, {SlotFileKind::ZS, 30}, {SlotFileKind::ZM, 4}};
    std::vector<NameGroup> groups;
    for (auto [file, names] : kGroups) {
        auto group = ReadNameGroup(request.connection, file, names);
        if (!group) return Refuse(group.error().message);
        groups.push_back(std::move(*group));
    }
    std::vector<std::string> newNames;
    for (const NameGroup& group : groups) {
        WriteGroupNames(request.state, group);
        for (const std::string& name : group.names)
            if (auto trimmed = qv::TrimBlanks(name); !trimmed.empty()) newNames.emplace_back(trimmed);
    }

    qv::SqlServerSettings sql;
    {
        auto lock = Take(request.state.serverDataLock);
        sql = request.state.sql;
    }
    if (sql.serverName.empty() || newNames.empty()) return {};
    return EnterChannelNames(request.state, sql, newNames);
}

qv::Status ReadZsLineValues(RequestContext& request) {
    auto id = ReadDeviceIdField(request.connection);
    if (!id) return tl::unexpected(id.error());
    if (auto family = RequireFamily(*id, SlotFileKind::ZS); !family) return family;
    const auto patternFile = request.state.dataFolder / ("1" + id->text);
    (void)qv::platform::RemoveRetried(patternFile, {1, {}});
    if (auto file = OpenForUpdate(request.state, SlotFileKind::ZS))
        for (std::uint32_t record : RecordsOf(*file, id->text)) (void)file->WriteByte(record, SlotField::LearnRequest, 0, '+');

    std::uint32_t values[2] = {256, 256};
    for (int attempt = 0; attempt < kLearnAttempts; ++attempt) {
        if (attempt > 0) request.state.clock.SleepMs(kLearnInterval.count());
        auto pattern = qv::platform::ReadWholeFile(patternFile);
        if (pattern && pattern->size() >= 2) {
            values[0] = static_cast<unsigned char>((*pattern)[0]);
            values[1] = static_cast<unsigned char>((*pattern)[1]);
            break;
        }
    }
    if (auto sent = qv::WriteField(request.connection, std::to_string(values[0]), kIdleValueWidth); !sent) return sent;
    return qv::WriteField(request.connection, std::to_string(values[1]), kIdleValueWidth);
}

qv::Status ForgetDevice(RequestContext& request) {
    auto id = ReadDeviceIdField(request.connection);
    if (!id) return tl::unexpected(id.error());
    const SlotFileKind kind = qv::SlotFileFor(id->kind);
    auto file = OpenForUpdate(request.state, kind);
    if (!file) return {};
    const auto record = FirstRecordOf(*file, id->text);
    if (!record) return {};
    if (auto w = file->Write(*record, SlotField::DeviceId, 0, std::string(qv::kDeviceIdLength, ' ')); !w) return w;
    // The 40 names of a network recorder's record are left as they are.
    if (kind == SlotFileKind::ZWN) return {};
    const std::string blanks(qv::kSlotLineNameWidth, ' ');
    for (std::uint32_t k = 0; k < file->layout().lines; ++k)
        if (auto w = file->Write(*record, SlotField::LineName, k, blanks); !w) return w;
    return {};
}

}  // namespace qvhttp
