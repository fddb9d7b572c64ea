// WebSessionList: the logged-in browsers (Httpdata), found by the key of
// their cookie `websession`. Not stored anywhere: a restart of the server
// forgets every session.
//
// A key is 16 bytes of libsodium's randombytes_buf as 32 lower-case
// hexadecimal digits, unique in the list; every login gets a fresh one, so a
// key a browser held before its login (set by someone else) is worth
// nothing. A session unused for the idle limit (60 minutes) is gone; the
// list holds at most `limit` sessions (10,000), and a new one then replaces
// the one unused longest.
//
// The caller serialises every use (WebHandlerLock); the clock is a
// parameter so tests can move it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qvhttp::web {

using SessionClock = std::chrono::steady_clock;

// The query a session last sent from the form, as received; an empty date1
// means none.
struct WebQuery {
    std::string date1, time1, date2, time2, lines, ext, number;
};

// What the record query keeps per session (its WebQueryResult); defined by
// the records routes.
struct WebSessionRecords {
    virtual ~WebSessionRecords() = default;
};

struct Httpdata {
    std::string clientAddress;
    std::string userName;
    WebQuery query;
    std::string key;
    std::shared_ptr<WebSessionRecords> records;  // empty until the first query
    SessionClock::time_point lastUse;
};

class WebSessionList {
public:
    static constexpr std::size_t kDefaultLimit = 10000;
    static constexpr SessionClock::duration kDefaultIdle = std::chrono::minutes(60);

    explicit WebSessionList(std::size_t limit = kDefaultLimit, SessionClock::duration idle = kDefaultIdle)
        : limit_(limit), idle_(idle) {}

    // The session of `key`, its use noted; nullptr for an unknown key or a
    // session idle past the limit (which is removed).
    Httpdata* Find(std::string_view key, SessionClock::time_point now);

    // A new session with a fresh key.
    Httpdata& Add(std::string clientAddress, std::string userName, SessionClock::time_point now);

    // Gives `session` a fresh key (its old one finds nothing any more) and
    // returns the session under its new key.
    Httpdata& Renew(Httpdata& session, SessionClock::time_point now);

    void Remove(std::string_view key);
    std::size_t size() const { return sessions_.size(); }

private:
    std::string FreshKey() const;
    void DropIdle(SessionClock::time_point now);

    std::size_t limit_;
    SessionClock::duration idle_;
    std::unordered_map<std::string, Httpdata> sessions_;
    SessionClock::time_point lastSweep_{};
};

// 16 random bytes as 32 lower-case hexadecimal digits.
std::string NewSessionKey();

}  // namespace qvhttp::web
