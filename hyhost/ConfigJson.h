// `config set --from-json`: what `config show --json` prints, read back as the changes it names. Every key is
// optional; each value is checked as the option of the same meaning checks it.
#ifndef HYHOST_CONFIGJSON_H
#define HYHOST_CONFIGJSON_H

#include <string>

#include "Options.h"

namespace hyhost {

// The changes that text names; UsageError (one line, naming where) for text that is no such object. from
// is what messages call the text ("--from-json 'look.json'").
ConfigChanges ConfigChangesFromJson(const std::string &text, const std::string &from);
// Reads FILE ('-': standard input) whole, at most a size no configuration comes near; UsageError otherwise.
std::string ReadJsonFile(const std::string &file);
// over's changes on top of base's.
void MergeChanges(ConfigChanges &base, const ConfigChanges &over);

}  // namespace hyhost

#endif
