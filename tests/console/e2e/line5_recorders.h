// The two recorders the console's end-to-end tests serve through qvsim: a ZS
// whose line 5 calls again and again, and the ZSX of zsx-calls.scn, with
// their records in the ZS slot file as the installation step leaves them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/calls_table.h"
#include "common/device_slot_file.h"
#include "tests/support/install_root.h"

namespace qv::test {

inline const std::string kLine5Zs = "KOLVEN_ZS000001";  // line 5 calls again and again
inline const std::string kCallsZsx = "KOLVEN_ZS0X0001";  // the ZSX of zsx-calls.scn

// Records 0 and 1 of the ZS slot file: the ZS (its idle pair 54 54 stored,
// line 5 not named yet) and the ZSX.
inline ::testing::AssertionResult WriteLine5Records(const std::filesystem::path& dataFolder) {
    auto zs = DeviceSlotFile::Open(dataFolder, SlotFileKind::ZS, DeviceSlotFile::Access::Update);
    if (!zs) return ::testing::AssertionFailure() << zs.error().message;
    if (!zs->WriteText(0, SlotField::DeviceId, 0, kLine5Zs) || !zs->WriteByte(0, SlotField::IdleByte1, 0, 0x54) ||
        !zs->WriteByte(0, SlotField::IdleByte2, 0, 0x54) || !zs->WriteText(1, SlotField::DeviceId, 0, kCallsZsx))
        return ::testing::AssertionFailure() << "the ZS slot file could not be written";
    return ::testing::AssertionSuccess();
}

// The ZS's scenario in `folder` (line5.scn beside its WAV file): a 12-second
// call on line 5 every 20 seconds for ten minutes. Returns its path.
inline std::filesystem::path WriteLine5Scenario(const std::filesystem::path& folder) {
    std::string scenario = "device " + kLine5Zs + " ZS\nidle 54 54\n";
    for (int t = 20; t < 600; t += 20)
        scenario += "at " + std::to_string(t) + " call 5 wav voice-snippet.wav tone 1000 -15\nat " +
                    std::to_string(t + 12) + " hangup 5\n";
    scenario += "at 600 end\n";
    const std::filesystem::path file = folder / "line5.scn";
    WriteFileBytes(file, scenario);
    std::filesystem::copy_file(SourcePath("sim/scenarios/voice-snippet.wav"), folder / "voice-snippet.wav",
                               std::filesystem::copy_options::overwrite_existing);
    return file;
}

// The calls stored in the installation's Records.db, in the order they were
// stored; none while it cannot be read.
inline std::vector<CallRow> StoredCalls(const std::filesystem::path& dataFolder) {
    auto table = CallsTable::Open(dataFolder / "Records.db", CallsTable::OpenMode::ReadOnly);
    if (!table) return {};
    return table->Select().value_or(std::vector<CallRow>{});
}

// True once more than `before` calls are stored and one of them under `name`.
inline bool CallStoredUnder(const std::filesystem::path& dataFolder, std::size_t before, const std::string& name) {
    const auto rows = StoredCalls(dataFolder);
    return rows.size() > before && std::any_of(rows.begin(), rows.end(), [&](const CallRow& r) { return r.co == name; });
}

}  // namespace qv::test
