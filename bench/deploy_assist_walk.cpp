// Times the deploy assist's walk of a folder, without the chat around it:
//
//   bench_deploy_assist_walk DIR [RUNS]
//
// Walks DIR RUNS times (default 20) and prints one line: the outcome
// ("files=N bytes=B" or "error=MESSAGE") and the median and fastest walk in
// milliseconds. Peak memory is measured around the whole process.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "commands/copilot/deploy_assist.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s DIR [RUNS]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    std::vector<double> ms;
    std::string outcome;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        auto got = vk::commands::copilot::collectLocalSourceFiles(dir);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        if (got) {
            size_t bytes = 0;
            for (const auto& [key, contents] : *got) bytes += contents.size();
            outcome = "files=" + std::to_string(got->size()) + " bytes=" + std::to_string(bytes);
        } else {
            outcome = "error=" + got.error().message;
        }
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%s median_ms=%.3f min_ms=%.3f\n", outcome.c_str(), ms[ms.size() / 2], ms.front());
    return 0;
}
