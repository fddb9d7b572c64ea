// What a shell command prints on its standard output; empty when it cannot
// be started or exits with a failure (its errors are not shown).
#pragma once

#include <cstdio>
#include <string>

namespace qv::test {

inline std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    return ::pclose(p) == 0 ? out : std::string();
}

}  // namespace qv::test
