#pragma once
// Processes for the benchmarks to measure: sleepers that only wait, and a busy child.
#include <cstddef>
#include <sys/types.h>
#include <vector>

// Forks count children that do nothing but pause(); they die with this process should it end
// first. The destructor ends exactly these children, by their ids, and reaps them.
class SleeperGroup {
public:
    explicit SleeperGroup(size_t count);
    ~SleeperGroup();
    SleeperGroup(const SleeperGroup&) = delete;
    SleeperGroup& operator=(const SleeperGroup&) = delete;
    size_t Size() const { return m_children.size(); }

private:
    std::vector<pid_t> m_children;
};

// A child pinned to one processor that loops until it is ended, named "tvx_burner".
class Burner {
public:
    explicit Burner(int processor);
    ~Burner();
    Burner(const Burner&) = delete;
    Burner& operator=(const Burner&) = delete;
    pid_t Id() const { return m_child; }
    // Its processor time so far, in nanoseconds, from its CPU clock.
    long long CpuNanoseconds() const;

private:
    pid_t m_child = -1;
};
