// hyhost configure: renders the first frame as a host does, then presses the plug-in's button.
#ifndef HYHOST_CONFIGURE_H
#define HYHOST_CONFIGURE_H

#include <string>
#include <vector>

namespace hyhost {

const char *ConfigureUsageText();
// args are the words after "configure". Returns the exit status: 0 whatever the dialog chose; throws
// UsageError or HostError like the other commands.
int RunConfigure(const std::vector<std::string> &args);

}  // namespace hyhost

#endif
