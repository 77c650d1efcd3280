// hyhost config show/set/reset, and --config FILE: the effect's configuration without the dialog, kept where
// the plug-in keeps it, read and written by the plug-in's own preferences unit.
#ifndef HYHOST_CONFIG_H
#define HYHOST_CONFIG_H

#include <iosfwd>
#include <string>

#include "Options.h"

namespace hyhost {

// Makes FILE the plug-in's preferences file for the rest of the process (the user's own is not touched).
// Must come before the bundle is loaded. UsageError for a FILE that cannot be one.
void UsePreferencesFile(const std::string &file);
// The preferences file in use, as a path (for messages).
std::string PreferencesFilePath();

// Prints the configuration in use as `config show` does (one JSON object with json); false when the file holds
// none, and the plug-in's defaults were shown.
bool ShowConfiguration(std::ostream &out, bool json);

int RunConfig(const Options &o, std::ostream &out);

}  // namespace hyhost

#endif
