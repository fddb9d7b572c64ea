#include "manager/announce_stored.h"

namespace qvmanager {

void AnnounceStored(CallInfoWriter& callInfo, ManagerLog& log, RecordSink* sink, const StoredAnnouncement& what,
                    const Settings& settings) {
    qv::CallInfo info;
    info.deviceId = what.facts.name.deviceId;
    info.line = what.facts.line;
    info.lineName = what.facts.lineName;
    info.startText = what.stored.storedStart.Text();
    info.duration = qv::CallInfoDuration(what.seconds);
    info.number = what.match.number;
    info.callerId = what.match.callerId;
    info.extensions = what.extensions;
    if (auto written = callInfo.Write(info); !written)
        log.Write(" Файл оповещения для " + what.facts.rawName + " не записан: " + written.error().message);
    if (sink) {
        StoredRecord record{what.facts, what.match,   what.stored.storedPath, what.stored.storedStart,
                            what.seconds, false,        what.segment};
        sink->RecordStored(record, settings);
    }
}

}  // namespace qvmanager
