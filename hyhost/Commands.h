// The commands of hyhost: info, version, render and placeholder. Each returns the process's exit status.
#ifndef HYHOST_COMMANDS_H
#define HYHOST_COMMANDS_H

#include <iosfwd>

#include "Options.h"

namespace hyhost {

int RunInfo(const Options &o, std::ostream &out);
int RunVersion(const Options &o, std::ostream &out);
int RunRender(const Options &o);
int RunPlaceholder(const Options &o);

}  // namespace hyhost

#endif
