#pragma once
// A DCS handler for requests answered as a whole once the string ends (DECRQSS, XTGETTCAP):
// it keeps the payload up to a limit, notes whether more arrived, and hands both over at
// unhook. A cancelled string is destroyed without unhook, so nothing is answered.

#include "orvik/parser/DcsHandler.h"

#include <functional>
#include <string_view>

namespace orvik {

class CollectingDcsHandler final : public DcsHandler {
public:
    using Finish = std::function<void(std::string_view payload, bool limitExceeded)>;

    CollectingDcsHandler(size_t limit, Finish finish)
        : _collector(limit), _finish(std::move(finish)) {}

    void hook(std::string_view, CsiParameters, uint8_t) override {}
    void put(std::string_view data) override { _collector.append(data); }
    void unhook() override {
        if (_finish) {
            _finish(_collector.bytes(), _collector.limitExceeded());
        }
    }
    size_t heldBytes() const override { return _collector.heldBytes(); }

private:
    DcsPayloadCollector _collector;
    Finish _finish;
};

} // namespace orvik
