#include "bench/guard/ProcessCost.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace kestavo::bench {

std::optional<ProcessCost> CostOf(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    std::filesystem::directory_iterator task(tasks, error);
    if (error) {
        return std::nullopt;
    }
    ProcessCost cost;
    bool any = false;
    for (; task != std::filesystem::directory_iterator(); task.increment(error)) {
        std::ifstream schedstat(task->path() / "schedstat");
        std::int64_t runNs = 0;
        if (!(schedstat >> runNs)) {
            continue;  // the thread ended meanwhile
        }
        std::ifstream status(task->path() / "status");
        std::string key;
        std::int64_t value = 0;
        while (status >> key) {
            if (key == "voluntary_ctxt_switches:" && status >> value) {
                cost.voluntary += value;
            } else if (key == "nonvoluntary_ctxt_switches:" && status >> value) {
                cost.involuntary += value;
            }
        }
        cost.cpuNs += runNs;
        any = true;
    }
    return any ? std::optional(cost) : std::nullopt;
}

}  // namespace kestavo::bench
