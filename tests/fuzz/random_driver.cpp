// Runs a fuzz target without libFuzzer. First every file of the target's seed
// folder as it is, then a fixed count of inputs from a seeded generator: most
// are mutations of seed files (bit flips, byte changes, cuts, a splice with
// another seed, a repeated stretch), so the parsers get past their first
// checks and reach the deep paths; the rest are plain random bytes of random
// lengths up to 64 KiB.
//
//   fuzz_<name> [runs [seed folder [seed]]]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<Bytes> ReadSeeds(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file()) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<Bytes> seeds;
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return seeds;
}

Bytes RandomBytes(std::mt19937& rng) {
    Bytes b(rng() % 4 == 0 ? rng() % 65536 : rng() % 2048);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    return b;
}

// One to four edits of a copy of `seed`.
Bytes Mutate(const Bytes& seed, const std::vector<Bytes>& seeds, std::mt19937& rng) {
    Bytes b = seed;
    for (int n = 1 + static_cast<int>(rng() % 4); n > 0; --n) {
        if (b.empty()) b.push_back(static_cast<uint8_t>(rng()));
        const size_t at = rng() % b.size();
        switch (rng() % 6) {
            case 0:  // bit flips
                for (int k = 1 + static_cast<int>(rng() % 8); k > 0; --k) b[rng() % b.size()] ^= uint8_t(1u << rng() % 8);
                break;
            case 1:  // bytes set to random or edge values
                for (int k = 1 + static_cast<int>(rng() % 4); k > 0; --k) {
                    static const uint8_t edge[] = {0x00, 0xFF, 0x7F, 0x80, 0x7E, 0xFE, 0x2D, 0x3B};
                    b[rng() % b.size()] = rng() % 2 ? static_cast<uint8_t>(rng()) : edge[rng() % sizeof edge];
                }
                break;
            case 2:  // cut the end
                b.resize(at);
                break;
            case 3: {  // remove a stretch
                const size_t len = std::min<size_t>(b.size() - at, 1 + rng() % 64);
                b.erase(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + len));
                break;
            }
            case 4: {  // splice: this seed's head, another seed's tail
                const Bytes& other = seeds[rng() % seeds.size()];
                if (other.empty()) break;
                const size_t from = rng() % other.size();
                b.resize(at);
                b.insert(b.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
                break;
            }
            case 5: {  // repeat a stretch in place
                const size_t len = std::min<size_t>(b.size() - at, 1 + rng() % 256);
                const Bytes stretch(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + len));
                for (int k = 1 + static_cast<int>(rng() % 4); k > 0 && b.size() < (1u << 20); --k)
                    b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), stretch.begin(), stretch.end());
                break;
            }
        }
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    const long runs = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10000;
    const std::vector<Bytes> seeds = argc > 2 ? ReadSeeds(argv[2]) : std::vector<Bytes>{};
    std::mt19937 rng(argc > 3 ? static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)) : 12345u);

    for (const Bytes& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());
    long mutated = 0;
    for (long i = 0; i < runs; ++i) {
        Bytes input;
        if (!seeds.empty() && rng() % 4 != 0) {
            input = Mutate(seeds[rng() % seeds.size()], seeds, rng);
            ++mutated;
        } else {
            input = RandomBytes(rng);
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%zu seeds, %ld inputs run (%ld mutated seeds)\n", seeds.size(), runs, mutated);
    return 0;
}
