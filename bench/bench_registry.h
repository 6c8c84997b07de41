// Each benchmark file registers its figures here; korvel-bench prints them as name=value.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace korvel::bench {

struct Figure {
  std::string name;
  std::string format;  // printf format of the value, e.g. "%.2f"
  std::function<double()> measure;
};

std::vector<Figure>& Registry();

struct Register {
  Register(std::string name, std::string format, std::function<double()> measure) {
    Registry().push_back({std::move(name), std::move(format), std::move(measure)});
  }
};

// Runs `cleanup` when korvel-bench is done measuring, before main returns (the last one
// registered first). What a figure keeps alive for later figures (a window, the application
// object) goes here rather than into a static, whose destruction after main's end would
// outlive the objects it depends on.
void AtEnd(std::function<void()> cleanup);

// Median of a few samples, the figure to quote on a noisy machine.
double Median(std::vector<double> samples);

// Median wall time of `rounds` runs of `work`, in microseconds.
template <typename F>
double MedianMicros(int rounds, F&& work) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> samples;
  for (int i = 0; i < rounds; ++i) {
    const auto start = Clock::now();
    work();
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return Median(samples);
}

}  // namespace korvel::bench
