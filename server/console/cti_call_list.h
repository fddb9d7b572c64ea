// CtiCallList, the published CTI calls the login reports per line, and the
// pure steps of PublishCtiCall on it. The list keeps one entry per key (the
// party as published): a new publication of a key replaces its entry, so the
// list never grows with the calls and the login always sees the latest call.
// An extension's key is published once: not again while the list has its
// key or holds its number as another entry's number.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "server/console/server_state.h"

namespace qvhttp {

// Entries the list holds at most; the oldest goes first.
inline constexpr std::size_t kCtiCallListLimit = 4096;

// The number as stored: with `numeric`, the decimal text of the integer the
// number holds when it holds one other than 0; otherwise unchanged.
std::string CtiStoredNumber(const std::string& number, bool numeric);

// Updates `list` for PublishCtiCall; true when the call is published (the
// web line and the consoles are told), false for an extension already known.
bool PublishInCtiCallList(std::vector<CtiCall>& list, const std::string& key, const std::string& storedNumber,
                          const std::string& other, bool incoming, std::size_t limit = kCtiCallListLimit);

// Removes the entry of `key` (the party's call ended); false when there was none.
bool ForgetInCtiCallList(std::vector<CtiCall>& list, const std::string& key);

// The line field of CtiCallPush: the key without a leading "CO" (when longer
// than 2 characters), then without a leading "DCS" and the five characters
// after it (when still longer than 8), trimmed.
std::string CtiPushLine(std::string_view key);

// The entry whose key, without its first two characters and trimmed, is the
// line name (trimmed); nullptr when none. What the login shows for a line.
const CtiCall* FindCtiCallOfLine(const std::vector<CtiCall>& list, std::string_view lineName);

}  // namespace qvhttp
