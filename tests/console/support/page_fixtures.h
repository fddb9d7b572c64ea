// What the device page tests build their logins, pushes and typing from:
// the lines of a recorder for a login's dump, the LineTablePush of given
// entries, a live player that only records what it was asked, the name
// editor of a row and keys typed one by one (QTest::keyClicks takes Latin-1
// only).
#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QString>
#include <QTableView>
#include <QWidget>

#include <string>
#include <vector>

#include "console/records/device_page.h"
#include "tests/console/support/dump_bytes.h"

namespace qvconsole::test {

// A push's or request's command field.
inline std::string Code(char c) { return F(std::string(1, c), 2); }

// `count` lines of `id` named `prefix` 1.. (unnamed with an empty prefix).
inline std::vector<FixtureLine> Lines(const std::string& id, int count, const std::string& prefix,
                                      bool enabled = true) {
    std::vector<FixtureLine> lines;
    for (int i = 1; i <= count; ++i) {
        FixtureLine l;
        l.deviceId = id;
        l.name = prefix.empty() ? std::string() : prefix + std::to_string(i);
        l.enabled = enabled ? "1" : "0";
        lines.push_back(l);
    }
    return lines;
}

inline void Append(std::vector<FixtureLine>& to, const std::vector<FixtureLine>& more) {
    to.insert(to.end(), more.begin(), more.end());
}

// One LineTablePush entry.
struct Entry {
    std::string id, presence = "1", quality = "100", sync = "+";
};
// The four groups: ZK, ZM, ZS, ZWN (the last without quality).
inline std::string LineTablePush(const std::vector<Entry>& zk, const std::vector<Entry>& zm,
                                 const std::vector<Entry>& zs, const std::vector<Entry>& zwn) {
    std::string b = Code('h');
    for (const auto* group : {&zk, &zm}) {
        b += Count(group->size());
        for (const Entry& e : *group) b += F(e.id, 16) + F(e.presence, 1) + F(e.quality, 3);
    }
    b += Count(zs.size());
    for (const Entry& e : zs) b += F(e.id, 16) + F(e.presence, 1) + F(e.quality, 3) + F(e.sync, 1);
    b += Count(zwn.size());
    for (const Entry& e : zwn) b += F(e.id, 16) + F(e.presence, 1);
    return b;
}

// Stands in for the live player: what the page asked of it, in order.
class RecordingPlayer : public LivePlayer {
public:
    std::vector<std::string> calls;
    void Begin(bool eightBitMono) override { calls.push_back(eightBitMono ? "begin 8-bit" : "begin 16-bit"); }
    void End() override { calls.push_back("end"); }
};

// Types `text` into `editor` key by key, as a keyboard layout gives them.
inline void TypeKeys(QWidget* editor, const QString& text) {
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(editor, &press);
    }
}

// Opens the line name editor of `row` as a click and typing would (the table
// focused, the row current), its text selected; nullptr when none opens.
inline QLineEdit* OpenNameEditor(QTableView* table, int row) {
    const QModelIndex cell = table->model()->index(row, 1);
    table->setFocus();
    table->setCurrentIndex(cell);
    table->edit(cell);
    auto* editor = table->findChild<QLineEdit*>("ConfEditor");
    if (editor) editor->selectAll();
    return editor;
}

}  // namespace qvconsole::test
