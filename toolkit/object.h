#pragma once

#include <cstdint>
#include <functional>

#include "platform/colors.h"

// The root of everything that can raise an event; handlers receive the raiser as Sender.
class TObject
{
public:
    virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
