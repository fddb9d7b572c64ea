// The small pages of the web interface, built whole in memory: the login
// page, the lines page, the query form and the line status text (served as
// "/test.php"). Each builder takes UTF-8 texts and returns the page as sent:
// Windows-1251, every line ended by CR LF (the status text has no line
// breaks). A page is one buffer handed to the HTTP server, so two browsers
// never receive each other's page.
//
// Every text from outside (user and line names, the form values, the host)
// goes in escaped (web_text.h): HTML references in the page, \x and \u
// escapes inside script strings, and the line name of a live-listening
// address percent-encoded (Windows-1251 bytes).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvhttp::web {

// One row of the lines page: a line of a used slot-file record.
struct WebLineRow {
    std::string deviceId;
    std::string name;     // the 16-byte name up to its first zero byte, as read
    std::string trimmed;  // the name without blanks at either end
    int port = 0;         // 1-based position of the line in its recorder
};

// One busy line of the status text.
struct LineStatus {
    std::string name;       // cut to 15 bytes
    std::string number;     // cut to 30 bytes
    std::string direction;  // "Inc.:"/"Out.:" and the other party, or empty; cut to 30 bytes
};

// The login page; `presetUser` is put into the user field by its last script
// line (empty: the field is emptied).
std::string BuildLoginPage(std::string_view presetUser);

// The lines page for `user`; `host` is the browser's Host value (checked by
// the router), used with its port for `pl` and without it for the
// live-listening address on port 8800.
std::string BuildLinesPage(std::string_view host, std::string_view user, const std::vector<WebLineRow>& rows);

// The record query form, offering `from` and `to` ("dd.mm.yyyy hh:mm:ss")
// and the three free texts.
std::string BuildQueryFormPage(std::string_view from, std::string_view to, std::string_view ext,
                               std::string_view lines, std::string_view number);

// "<?php", one 75-byte record per line (name 15, number 30, direction 30,
// each cut or filled with blanks), "?>".
std::string BuildLineStatusText(const std::vector<LineStatus>& lines);

}  // namespace qvhttp::web
