#include "console/records/actions/save_targets.h"

#include <filesystem>

#include "common/record_trailer.h"

namespace qvconsole {

namespace fs = std::filesystem;

std::optional<std::string> SingleSaveTarget(const std::string& chosenName) {
    if (chosenName.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
    if (fs::path(chosenName).extension() == ".wav") return chosenName;
    return chosenName + ".wav";
}

namespace {

bool Digits(const std::string& text, std::size_t at, std::size_t count) {
    if (text.size() < at + count) return false;
    for (std::size_t i = at; i < at + count; ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

}  // namespace

qv::Result<std::string> DayFolderTarget(const std::string& folder, const RecordRow& row) {
    const std::string& date = row.cells[kDateColumn];
    const std::string& time = row.cells[kTimeColumn];
    if (!Digits(date, 0, 2) || !Digits(date, 3, 2) || !Digits(date, 6, 4))
        return qv::Fail("дата \"" + date + "\" не прочитана");
    if (!Digits(time, 0, 2) || !Digits(time, 3, 2) || !Digits(time, 6, 2))
        return qv::Fail("время \"" + time + "\" не прочитано");
    auto name = qv::StoredRecordingName(row.cells[kLineColumn], std::stoi(time.substr(0, 2)),
                                        std::stoi(time.substr(3, 2)), std::stoi(time.substr(6, 2)));
    if (!name) return tl::unexpected(name.error());
    const fs::path day = fs::path(folder) / (date.substr(6, 4) + date.substr(3, 2) + date.substr(0, 2));
    const fs::path target = day / *name;
    // The replacement leaves no separator in the name; this says so once more.
    if (target.parent_path() != day || target.filename() != fs::path(*name))
        return qv::Fail("имя \"" + *name + "\" выходит из папки");
    return target.string();
}

SavePlan PlanSaveAs(const std::string& folder, const std::vector<const RecordRow*>& rows) {
    SavePlan plan;
    for (const RecordRow* row : rows) {
        auto target = DayFolderTarget(folder, *row);
        if (!target) {
            plan.refused.push_back(row->cells[kLineColumn] + " " + row->cells[kDateColumn] + " " +
                                   row->cells[kTimeColumn] + ": " + target.error().message);
            continue;
        }
        std::error_code ec;
        const fs::path day = fs::path(*target).parent_path();
        if (!fs::is_directory(day, ec)) {
            fs::create_directories(day, ec);
            if (ec || !fs::is_directory(day)) {
                plan.jobs.clear();
                plan.folderFailed = true;
                return plan;
            }
        }
        plan.jobs.push_back(FetchJobOf(*row, *target));
    }
    return plan;
}

}  // namespace qvconsole
