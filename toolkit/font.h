#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "toolkit/object.h"

// A control's font. Height < 0 is a character height in pixels, as the design stores it.
class TFont
{
public:
    const std::u16string& Name() const { return m_name; }
    void setName(const std::u16string& name);
    int Height() const { return m_height; }
    void setHeight(int height);
    TColor Color() const { return m_color; }
    void setColor(TColor color);
    bool Bold() const { return m_bold; }
    void setBold(bool bold);

    void assign(const TFont& other);
    void setOnChange(std::function<void()> onChange) { m_onChange = std::move(onChange); }

private:
    void changed();

    std::u16string m_name = u"MS Sans Serif";
    int m_height = -11;
    TColor m_color = clWindowText;
    bool m_bold = false;
    std::function<void()> m_onChange;
};
