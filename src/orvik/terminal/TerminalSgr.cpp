// SGR: the current attribute, and with it the background that erasing fills with.
#include "orvik/terminal/Terminal.h"

#include "orvik/terminal/SgrDecoder.h"

namespace orvik {

void Terminal::cmdCsiM(CsiParameters parameters, std::string_view collect) {
    if (!collect.empty()) {
        return;
    }
    InternedAttributeKey key = _curKey;
    SgrUnknownCodes unknown;
    SgrDecoder::apply(key, parameters, silentLog ? nullptr : &unknown);
    if (unknown.count > 0) {
        std::string list;
        for (size_t i = 0; i < parameters.size(); ++i) {
            if (i > 0) {
                list += parameters.isSubParameter(i) ? ':' : ';';
            }
            list += std::to_string(parameters[i]);
        }
        for (uint8_t i = 0; i < unknown.count; ++i) {
            logInfo("Unknown SGR attribute: " + std::to_string(unknown.codes[i]) + " " + list);
        }
    }
    // Interning and the erase cells cost a lookup each: skip them when nothing changed.
    if (!(key == _curKey)) {
        setCurrentAttribute(key);
    }
}

} // namespace orvik
