// The query results of the records page tests: row i on a line of its own,
// times a minute apart on 05.03.2024; a few rows carry texts that must be
// escaped or encoded.
#pragma once

#include <cstdio>
#include <string>

#include "server/web/records/web_record_query.h"

namespace qvhttp::test {

inline WebQueryResult ResultRows(int count) {
    WebQueryResult rows;
    for (int i = 0; i < count; ++i) {
        char time[16];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", 9 + i / 60, i % 60, i % 7);
        RecData r{"Линия " + std::to_string(i % 4), "05.03.2024", time, "00:01:0" + std::to_string(i % 10),
                  std::to_string(200 + i % 5), "8495" + std::to_string(1000 + i), "777"};
        if (i % 10 == 3) r.callerId = "<script>alert('x')</script>";
        if (i % 10 == 4) r.co = "Sales 2  ";
        if (i % 10 == 5) r.co = "a/b&c";
        if (i % 10 == 6) r.ext = "   ";
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace qvhttp::test
