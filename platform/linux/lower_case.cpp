#include "platform/text.h"

#include <cwctype>

#include <locale.h>

namespace platform {
namespace {

// C.UTF-8 carries the full Unicode case mapping whatever locale the user runs; the plain C locale
// would fold ASCII alone.
class UnicodeLocale
{
public:
    UnicodeLocale()
        : m_locale(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr)))
    {
    }
    ~UnicodeLocale()
    {
        if (m_locale != static_cast<locale_t>(nullptr))
            freelocale(m_locale);
    }
    UnicodeLocale(const UnicodeLocale&) = delete;
    UnicodeLocale& operator=(const UnicodeLocale&) = delete;
    locale_t get() const { return m_locale; }

private:
    locale_t m_locale;
};

locale_t unicodeLocale()
{
    static const UnicodeLocale locale;
    return locale.get();
}

} // namespace

std::u16string lowerCase(std::u16string_view text)
{
    const locale_t locale = unicodeLocale();
    std::u16string lowered;
    lowered.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        const bool pair
            = c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        if (pair)
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (locale != static_cast<locale_t>(nullptr) && !(c >= 0xD800 && c <= 0xDFFF))
            c = static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale));
        if (c >= 0x10000) {
            lowered += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            lowered += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            lowered += static_cast<char16_t>(c);
        }
    }
    return lowered;
}

} // namespace platform
