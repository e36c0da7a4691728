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

const uint8_t* Terminal::applySgrBytes(const uint8_t* bytes, const uint8_t* end) noexcept {
    // An incomplete UTF-8 sequence waiting for more text is flushed by the routed dispatch.
    if (_putbackLength != 0) {
        return nullptr;
    }
    InternedAttributeKey key = _curKey;
    const uint8_t* const after = SgrDecoder::applyBytes(bytes, end, key);
    if (after && !(key == _curKey) && !setInternedAttributeQuickly(key)) {
        setCurrentAttribute(key);
    }
    return after;
}

} // namespace orvik
