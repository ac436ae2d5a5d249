#include "toolkit/font.h"

void TFont::setName(const std::u16string& name)
{
    if (name != m_name) {
        m_name = name;
        changed();
    }
}

void TFont::setHeight(int height)
{
    if (height != m_height) {
        m_height = height;
        changed();
    }
}

void TFont::setColor(TColor color)
{
    if (color != m_color) {
        m_color = color;
        changed();
    }
}

void TFont::setBold(bool bold)
{
    if (bold != m_bold) {
        m_bold = bold;
        changed();
    }
}

void TFont::assign(const TFont& other)
{
    m_name = other.m_name;
    m_height = other.m_height;
    m_color = other.m_color;
    m_bold = other.m_bold;
    changed();
}

void TFont::changed()
{
    if (m_onChange)
        m_onChange();
}
