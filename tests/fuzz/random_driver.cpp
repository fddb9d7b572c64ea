// Runs a fuzz target without libFuzzer: a fixed count of inputs from a seeded
// generator, of random lengths up to 64 KiB, some of them mutations of the
// previous input so that parsers get past their first checks.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    std::mt19937 rng(argc > 2 ? static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10)) : 12345u);
    std::vector<uint8_t> input;
    for (long i = 0; i < runs; ++i) {
        if (input.empty() || rng() % 3 == 0) {
            size_t size = rng() % 4 == 0 ? rng() % 65536 : rng() % 2048;
            input.resize(size);
            for (auto& b : input) b = static_cast<uint8_t>(rng());
        } else {
            for (int m = 0, n = 1 + static_cast<int>(rng() % 8); m < n; ++m)
                input[rng() % input.size()] = static_cast<uint8_t>(rng());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%ld inputs run\n", runs);
    return 0;
}
