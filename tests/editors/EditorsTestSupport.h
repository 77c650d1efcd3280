// Support for the tests of the editors' interface files and of the projects saved with them: the filter's
// parameters as melt describes them, and a project's filter read as MLT reads its properties.
#ifndef QM_EDITORS_TEST_SUPPORT_H
#define QM_EDITORS_TEST_SUPPORT_H

#include <map>
#include <string>
#include <vector>

#include "MltTestSupport.h"

namespace edtest {

// One parameter of `melt -query filter=quillmarrow`: its keys (type, default, minimum ...) and its values.
struct Parameter {
    std::map<std::string, std::string> keys;
    std::vector<std::string> values;
    std::string Key(const std::string &k) const
    {
        auto it = keys.find(k);
        return it == keys.end() ? "" : it->second;
    }
};

// The parameters of the filter, by identifier, from melt's description of it (run with Env); empty when melt
// cannot describe it.
std::map<std::string, Parameter> FilterParameters(const std::map<std::string, std::string> &Env, const std::string &Home);

// An MLT colour text (#RRGGBB, #AARRGGBB, 0xRRGGBBAA) as R, G, B bytes; false when it is none of these.
bool ParseColour(const std::string &Text, int Rgb[3]);

// A property's value at a frame as MLT's animation gives it: keyframes "T=V;T=V" (T a frame or a clock time
// HH:MM:SS.mmm, "=" linear, "|=" held), each V one number or several (a rectangle). Before the first
// keyframe the first value holds, after the last the last. Error says what could not be read.
std::vector<double> ValueAt(const std::string &Property, int Frame, double Fps, std::string *Error);

}  // namespace edtest

#endif
