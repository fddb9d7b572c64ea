// Number-list expansion speed: "0-2000", "0-20000" and "0-99999" expanded by
// the one list parser both programs use, each the best of several runs. The
// last line is the figure: the time for "0-20000" and how the time grows per
// value from 2000 to 20000 numbers (1.0 is linear).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/number_list.h"

namespace {

double BestSeconds(const std::string& text, std::size_t expected) {
    double best = 1e9;
    for (int run = 0; run < 20; ++run) {
        std::vector<std::string> list;
        const auto start = std::chrono::steady_clock::now();
        const bool ok = static_cast<bool>(qv::ParseNumberList(text, list, "the exclusion list"));
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!ok || list.size() != expected) {
            std::printf("wrong result for %s: %zu numbers\n", text.c_str(), list.size());
            std::exit(1);
        }
        best = std::min(best, s);
    }
    return best;
}

}  // namespace

int main() {
    const double small = BestSeconds("0-2000", 2001);
    const double mid = BestSeconds("0-20000", 20001);
    const double large = BestSeconds("0-99999", 100000);
    std::printf("0-2000: %.3f ms\n0-20000: %.3f ms\n0-99999: %.3f ms\n", small * 1e3, mid * 1e3, large * 1e3);
    std::printf("number list 0-20000: %.2f ms, growth per value 2000->20000: %.2f (1.0 = linear)\n", mid * 1e3,
                (mid / 20001) / (small / 2001));
    return 0;
}
