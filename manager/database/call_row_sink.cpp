#include "manager/database/call_row_sink.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "common/record_trailer.h"
#include "common/text.h"
#include "common/wav_header.h"
#include "manager/announce_stored.h"
#include "manager/conversion/recording_split.h"

namespace qvmanager {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kCountedHeader = 44;  // the mover counts durations past a 44-byte header

qv::CallRow BaseRow(const StoredRecord& record, const qv::RecordingStart& start, std::uint64_t seconds) {
    qv::CallRow row;
    row.co = record.facts.lineName;
    row.date = start.DayFolder();
    row.time = start.DbTime();
    row.length = qv::FormatCallLength(seconds);
    row.number = record.match.number;
    row.callerId = record.match.callerId;
    return row;
}

std::string Describe(const qv::CallRow& row) {
    return "CO=" + row.co + "; DATE=" + row.date + "; TIME=" + row.time + "; LENGTH=" + row.length +
           "; EXT=" + row.ext + "; IEXT=" + std::to_string(row.iext) + "; NUMBER=" + row.number +
           "; CALLERID=" + row.callerId;
}

}  // namespace

std::vector<qv::CallRow> CallRowsFor(const StoredRecord& record, std::int32_t numberSource) {
    const std::vector<std::string>& extensions = record.match.extensions;
    std::vector<qv::CallRow> rows;
    qv::CallRow first = BaseRow(record, record.storedStart, record.durationSeconds);
    if (record.segment) {
        first.ext = record.segment->extension;
        first.iext = record.segment->iext;
        rows.push_back(first);
        return rows;
    }
    if (extensions.size() <= 1) {
        if (!extensions.empty()) first.ext = extensions.front();
        rows.push_back(first);
        return rows;
    }
    if (numberSource == 3 && record.facts.bytesPerSecond > 0) {
        const std::uint64_t offset = record.facts.header ? record.facts.header->headerSize : kCountedHeader;
        const std::uint64_t audio = record.facts.fileSize > offset ? record.facts.fileSize - offset : 0;
        const auto parts = ComputeCtiSegments(offset, static_cast<std::uint32_t>(std::min<std::uint64_t>(audio, UINT32_MAX)),
                                              record.facts.bytesPerSecond, ToTime(record.facts.name.start),
                                              record.match.transferTimes);
        for (const CtiPart& part : parts) {
            if (part.index >= extensions.size()) break;
            qv::CallRow row = BaseRow(record, part.startText, part.audioBytes / record.facts.bytesPerSecond);
            row.ext = extensions[part.index];
            row.iext = part.index == 0 ? 0 : 2;
            rows.push_back(row);
        }
        if (!rows.empty()) return rows;
    }
    first.ext = extensions.front();
    rows.push_back(first);
    if (numberSource != 1) return rows;
    const std::time_t start = ToTime(record.storedStart);
    for (std::size_t k = 1; k < extensions.size(); ++k) {
        const auto at = qv::RecordingStart::FromLocalTime(qv::LocalTime(start + static_cast<std::time_t>(k)));
        qv::CallRow row = BaseRow(record, at, 0);
        row.ext = extensions[k];
        row.iext = 2;
        rows.push_back(row);
    }
    return rows;
}

void DatabaseSink::RecordStored(const StoredRecord& record, const Settings& settings) {
    std::vector<qv::CallRow> rows;
    if (record.recovered && !record.segment) {
        StoredFileFacts stored = ReadStoredRecording(record.storedPath);
        StoredRecord again{record.facts, stored.match, record.storedPath, record.storedStart, stored.seconds, true,
                           std::nullopt};
        rows = CallRowsFor(again, settings.data.numberSource);
    } else {
        rows = CallRowsFor(record, settings.data.numberSource);
    }

    bool writeServerRows = !settings.sql.serverName.empty() && server_;
    if (settings.data.databaseInUse && recordsSpool_ && recordsSpool_->Pending()) {
        for (const qv::CallRow& row : rows) recordsSpool_->Add(row);  // behind the rows still waiting
    } else if (settings.data.databaseInUse) {
        auto inserted = rows_.Insert(settings.data.databaseFolder, rows, record.recovered);
        if (!inserted) {
            for (const qv::CallRow& row : rows) {
                log_.Write(" Строка записи " + record.storedPath.filename().string() +
                           " не записана в Records.db (" + inserted.error().message + "): " + Describe(row) +
                           (recordsSpool_ ? "; ждёт в очереди и будет записана, когда Records.db заработает" : ""));
                if (recordsSpool_) recordsSpool_->Add(row);
            }
        } else if (record.recovered && *inserted == 0) {
            writeServerRows = false;  // the interrupted store had got this far
        }
    }
    if (!writeServerRows) return;
    const std::string name = record.storedPath.filename().string();
    for (const qv::CallRow& row : rows) {
        const std::string what = " Строка SQL Server для записи " + name + " (" + row.co + " " + row.date + " " + row.time + ")";
        if (spool_ && spool_->Pending()) {
            spool_->Add(row);  // behind the rows still waiting for the server
            continue;
        }
        const ServerInsertResult written = server_->TryInsert(settings.sql, row);
        if (written.outcome == ServerInsert::Written) continue;
        if (written.outcome == ServerInsert::Unreachable && spool_) {
            spool_->Add(row);
            log_.Write(what + " не записана: " + written.error + "; будет отправлена повторно");
        } else {
            log_.Write(what + " не записана: " + written.error);
        }
    }
}

}  // namespace qvmanager
