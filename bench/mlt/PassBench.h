// What the in-process pass benchmark measured, for the summary: median milliseconds by case.
#ifndef BENCH_MLT_PASSBENCH_H
#define BENCH_MLT_PASSBENCH_H

#include <map>
#include <string>

extern std::map<std::string, double> gPassMs;

#endif
