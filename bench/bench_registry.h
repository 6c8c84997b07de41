// Each benchmark file registers its figures here; korvel-bench prints them as name=value.
#pragma once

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

// Median of a few samples, the figure to quote on a noisy machine.
double Median(std::vector<double> samples);

}  // namespace korvel::bench
