// Byte fixtures of the records query results, made by the console server's
// own writers: database-form results of RecordRowTexts in blocks, and
// folder-scan batches of ScanRows.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "common/calls_table.h"
#include "common/protocol_field.h"
#include "server/console/records/folder_scan.h"
#include "server/console/records/record_query.h"

namespace qvconsole::testing {

// Row i of a day: lines L00..L09, one minute apart from 08:00:00, ascending.
inline qv::CallRow Call(int i) {
    qv::CallRow row;
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", 8 + i / 3600, (i / 60) % 60, i % 60);
    row.co = "L0" + std::to_string(i % 10);
    row.date = "20240102";
    row.time = time;
    row.length = "00:01:05";
    row.ext = std::to_string(200 + i % 7);
    row.number = "8495" + std::to_string(1000000 + i);
    row.callerId = "7" + std::to_string(100 + i);
    row.comment = i % 3 == 0 ? "звонок " + std::to_string(i) : " ";
    row.notAutoDel = i % 5 == 0 ? 1 : 0;
    return row;
}

inline std::string Texts(const std::vector<qv::CallRow>& rows) {
    std::string texts;
    for (const auto& r : rows) texts += qvhttp::RecordRowText(r);
    return texts;
}

// The bytes after the code "f": form "y" and the database result.
inline std::string DatabaseResult(const std::vector<qv::CallRow>& rows) {
    return qv::FieldBytes("y", 2) + qvhttp::DatabaseResultBytes(qvhttp::ProgressValues(rows.size()), Texts(rows));
}

inline std::string DatabaseResult(int count) {
    std::vector<qv::CallRow> rows;
    for (int i = 0; i < count; ++i) rows.push_back(Call(i));
    return DatabaseResult(rows);
}

struct ScanFields {
    std::string dateTime, line, length = "00:00:07", number, extensions, callerId, comment, keep = "0", index = "0";
};

inline ScanFields At(std::string dateTime, std::string line) {
    ScanFields f;
    f.dateTime = std::move(dateTime);
    f.line = std::move(line);
    return f;
}

inline std::string ScanRow(const ScanFields& f) {
    return qv::FieldBytes(f.dateTime, 30) + qv::FieldBytes(f.line, 30) + qv::FieldBytes(f.length, 10) +
           qv::FieldBytes(f.number, 35) + qv::FieldBytes(f.extensions, 100) + qv::FieldBytes(f.callerId, 30) +
           qv::FieldBytes(f.comment, 100) + qv::FieldBytes(f.keep, 1) + qv::FieldBytes(f.index, 2);
}

// The bytes after the code "f": form "n", batches of ten and "no".
inline std::string FolderScanResult(const std::vector<std::string>& rows) {
    std::string out = qv::FieldBytes("n", 2);
    for (std::size_t at = 0; at < rows.size(); at += qvhttp::kScanBatchRows) {
        std::vector<std::string> batch(rows.begin() + static_cast<long>(at),
                                       rows.begin() + static_cast<long>(std::min(rows.size(), at + qvhttp::kScanBatchRows)));
        out += qvhttp::ScanBatchBytes(batch);
    }
    return out + qvhttp::ScanEndBytes();
}

}  // namespace qvconsole::testing
