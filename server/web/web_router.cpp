#include "server/web/web_router.h"

#include <algorithm>
#include <ctime>

#include "common/text.h"
#include "platform/fs/file_ops.h"
#include "server/console/server_state.h"
#include "server/web/records/records_page.h"
#include "server/web/web_lines.h"
#include "server/web/web_pages.h"
#include "server/web/web_text.h"

namespace qvhttp::web {

namespace {

constexpr std::size_t kLoginFieldLimit = 100;  // bytes of a name or a password
constexpr std::string_view kPresetUser = "Administrator";
constexpr const char* kStatusContentType = "text/html; charset=windows-1251";

struct StaticFileEntry {
    std::string_view document;
    std::string_view file;  // below `res`
    const char* contentType;
};

constexpr StaticFileEntry kStaticFiles[] = {
    {"/jplayer.pink.flag.jpg", "jplayer.pink.flag.jpg", "image/jpeg"},
    {"/jPlayer/Jplayer.swf", "jPlayer/jPlayer.swf", kHtml},
    {"/ln.js", "ln.js", kHtml},
    {"/rec.js", "rec.js", kHtml},
    {"/jquery.min.js", "jquery.min.js", kHtml},
    {"/jquery.jplayer.min.js", "jPlayer/jquery.jplayer.min.js", kHtml},
    // Browsers drop a style sheet sent as text/html.
    {"/prettify-jPlayer.css", "prettify-jPlayer.css", "text/css"},
    {"/jplayer.pink.flag.css", "jplayer.pink.flag.css", "text/css"},
    {"/jquery.jplayer.inspector.js", "jPlayer/add-on/jquery.jplayer.inspector.js", kHtml},
    {"/play.bmp", "play.bmp", kHtml},
    {"/pause.bmp", "pause.bmp", kHtml},
    {"/3rec.bmp", "3rec.bmp", kHtml},
    {"/2rec.bmp", "2rec.bmp", kHtml},
    {"/kolven.bmp", "kolven.bmp", kHtml},
};

constexpr std::string_view kKnownWithoutFile[] = {"/jquery-1.9.1.js", "/jquery-ui.js", "/jquery-ui.css",
                                                  "/timepicker-addon.js", "/timepicker-addon.css"};

// Characters `index` (from 1) on, at most `count` of them, as much as there
// is: cutting a short parameter gives a shorter text, never a failure.
std::string Copy(std::string_view text, std::size_t index, std::size_t count = std::string_view::npos) {
    if (index < 1 || index > text.size()) return {};
    return std::string(text.substr(index - 1, count));
}

// The value of a "name=value" parameter cut by position: the text after its
// first `prefix` characters.
std::string After(const WebParameter& p, std::size_t prefix) { return Copy(p.bytes, prefix + 1); }

}  // namespace

WebRouter::WebRouter(ServerState& state, WebLoginGuard& guard, WebRecordsRoutes* records, WebRouterOptions options)
    : state_(state), guard_(guard), records_(records), options_(options), sessions_(options.sessionLimit, options.sessionIdle) {}

SessionClock::time_point WebRouter::SessionNow() const {
    return SessionClock::time_point(std::chrono::milliseconds(state_.clock.NowMs()));
}

std::string WebRouter::Today() const { return qv::FormatDate(qv::LocalTime(state_.clock.WallNow())); }

std::string WebRouter::Host(const WebRequest& request) const { return SafeHost(request.host, request.serverAddress); }

bool WebRouter::UserActive(const std::string& name) {
    auto lock = Take(state_.serverDataLock);
    const auto& users = state_.settings.users;
    return std::any_of(users.begin(), users.end(), [&](const qv::UserData& u) { return u.name == name && u.active != 0; });
}

Httpdata* WebRouter::FindSession(const WebRequest& request, SessionClock::time_point now) {
    if (!request.sessionKey) return nullptr;
    Httpdata* session = sessions_.Find(*request.sessionKey, now);
    if (!session) return nullptr;
    if (!UserActive(session->userName)) {
        sessions_.Remove(session->key);
        return nullptr;
    }
    return session;
}

std::optional<std::size_t> WebRouter::SessionCount() {
    auto lock = Take(state_.webHandlerLock);
    if (!lock.owns_lock()) return std::nullopt;
    return sessions_.size();
}

WebReply WebRouter::StaticFile(const std::string& document, bool& matched) {
    matched = true;
    for (const StaticFileEntry& entry : kStaticFiles) {
        if (document != entry.document) continue;
        const auto path = state_.dataFolder / "res" / entry.file;
        auto bytes = qv::platform::ReadWholeFile(path);
        if (!bytes) return WebReply::Failure(500, "cannot open " + path.string() + ": " + bytes.error().message);
        return {200, entry.contentType, std::move(*bytes), {}, {}};
    }
    if (std::find(std::begin(kKnownWithoutFile), std::end(kKnownWithoutFile), document) != std::end(kKnownWithoutFile))
        return WebReply::Empty();
    matched = false;
    return WebReply::Empty();
}

WebReply WebRouter::Handle(const WebRequest& request) {
    auto lock = Take(state_.webHandlerLock);
    if (!lock.owns_lock()) return WebReply::Failure(503, "busy, try again");
    const auto now = SessionNow();
    const std::string& document = request.document;
    const auto& parameters = request.parameters;
    Httpdata* session = FindSession(request, now);

    if (session && document == "/test.php") return {200, kStatusContentType, BuildLineStatusText(state_), {}, {}};

    if (session) {
        if (document.find("online") != std::string::npos) return WebReply::Empty();
        if (!document.empty() && document.back() == 'v')
            return records_ ? records_->Recording(state_, document, *session, lock) : WebReply::Empty();
        bool matched = false;
        WebReply file = StaticFile(document, matched);
        if (matched) return file;
    }

    if (parameters.empty() && document == "/") return {200, kHtml, BuildLoginPage(kPresetUser), {}, {}};

    if (parameters.size() == 3) return Login(request, lock);
    const std::string host = Host(request);
    if (!session) return WebReply::Empty();

    if (document == "/lines") return {200, kHtml, BuildLinesPage(state_, host, session->userName), {}, {}};

    if (document == "/exit") {
        sessions_.Remove(session->key);
        return {200, kHtml, "<script type = 'text/javascript'>document.location.href = 'http://" + host + "' </script>", {}, {}};
    }

    if (document == "/new" && parameters.empty()) {
        const WebQuery& q = session->query;
        if (!q.date1.empty())
            return {200, kHtml, BuildQueryFormPage(q.date1 + " " + q.time1, q.date2 + " " + q.time2, q.ext, q.lines, q.number), {}, {}};
        const std::string today = Today();
        return {200, kHtml, BuildQueryFormPage(today + " 00:00:00", today + " 23:59:59", "", "", ""), {}, {}};
    }

    if (document.size() > 8 && document.compare(1, 7, "records") == 0) {
        const auto page = ParseRecordsPageNumber(std::string_view(document).substr(9));
        if (!page) {
            std::string text(1, '\'');
            text.append(document, 9).append("' is not a valid integer value");
            return WebReply::Failure(500, std::move(text));
        }
        return records_ ? records_->RecordsPage(state_, host, *page, *session) : WebReply::Empty();
    }

    if (document == "/opened" || parameters.size() == 5) return Query(request, *session, host);

    return WebReply::Empty();
}

WebReply WebRouter::Query(const WebRequest& request, Httpdata& session, const std::string& host) {
    const auto& p = request.parameters;
    if (p.size() == 5) {
        const bool bad = std::any_of(p.begin(), p.end(), [](const WebParameter& x) { return x.bad; });
        if (!bad) {
            auto text = [](const std::string& bytes) { return qv::Cp1251ToUtf8(bytes); };
            WebQuery q;
            q.date1 = text(Copy(p[0].bytes, 7, 10));
            q.time1 = text(Copy(p[0].bytes, 18, 8));
            q.date2 = text(Copy(p[1].bytes, 7, 10));
            q.time2 = text(Copy(p[1].bytes, 18, 8));
            q.lines = text(After(p[2], 6));
            q.ext = text(After(p[3], 4));
            q.number = text(After(p[4], 7));
            session.query = std::move(q);
            if (records_ && !session.query.date1.empty()) records_->RunQuery(state_, session);
        }
    } else if (records_ && !session.query.date1.empty()) {
        records_->RunQuery(state_, session);
    }
    return records_ ? records_->RecordsPage(state_, host, 1, session) : WebReply::Empty();
}

WebReply WebRouter::Login(const WebRequest& request, std::unique_lock<RankedMutex>& lock) {
    const auto& p = request.parameters;
    const std::string name = qv::Cp1251ToUtf8(After(p[0], 6));
    const std::string password = After(p[1], 9);
    const bool wellFormed = !p[0].bad && !p[1].bad && After(p[0], 6).size() <= kLoginFieldLimit &&
                            password.size() <= kLoginFieldLimit;

    // The pause and the check run without the lock: other browsers are
    // served meanwhile.
    lock.unlock();
    state_.clock.SleepMs(options_.loginPause.count());
    std::optional<std::string> verified;
    if (!wellFormed) {
        guard_.NoteFailure(request.clientAddress);
    } else if (!guard_.LockedOut(request.clientAddress)) {
        std::vector<std::string> candidates;
        {
            auto data = Take(state_.serverDataLock);
            for (const qv::UserData& u : state_.settings.users)
                if (u.name == name && u.active != 0) candidates.push_back(u.password);
        }
        if (auto index = guard_.Verify(candidates, qv::Cp1251ToUtf8(password))) verified = candidates[*index];
        if (!verified) guard_.NoteFailure(request.clientAddress);
    }

    lock = Take(state_.webHandlerLock);
    if (!lock.owns_lock()) return WebReply::Failure(503, "busy, try again");
    if (verified) {
        // The user may have been changed while the password was checked.
        auto data = Take(state_.serverDataLock);
        const auto& users = state_.settings.users;
        const bool still = std::any_of(users.begin(), users.end(), [&](const qv::UserData& u) {
            return u.name == name && u.active != 0 && u.password == *verified;
        });
        if (!still) verified.reset();
    }
    if (verified) guard_.NoteSuccess(request.clientAddress);
    if (!verified) return {200, kHtml, BuildLoginPage(""), {}, {}};

    const auto now = SessionNow();
    Httpdata* session = request.sessionKey ? sessions_.Find(*request.sessionKey, now) : nullptr;
    Httpdata* entry = nullptr;
    if (session) {
        entry = &sessions_.Renew(*session, now);
        entry->userName = name;
        entry->query.date1.clear();
    } else {
        entry = &sessions_.Add(request.clientAddress, name, now);
    }
    const std::string key = entry->key;
    return {200, kHtml, BuildLinesPage(state_, Host(request), name), key, {}};
}

}  // namespace qvhttp::web
