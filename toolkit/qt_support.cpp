#include "toolkit/internal.h"

#include <algorithm>

#include <QApplication>
#include <QPalette>

namespace toolkit::detail {

QString toQString(std::u16string_view text)
{
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

std::u16string fromQString(const QString& text)
{
    return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

QColor toQColor(TColor color)
{
    if (color & 0x80000000u) {
        const QPalette palette = QApplication::palette();
        switch (color & 0xFFu) {
        case 0x08: // window text
            return palette.color(QPalette::WindowText);
        case 0x0F: // button face
            return palette.color(QPalette::Button);
        default:
            return palette.color(QPalette::Window);
        }
    }
    return QColor(static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
        static_cast<int>((color >> 16) & 0xFF));
}

QFont toQFont(const TFont& font)
{
    QFont qfont;
    const QString name = toQString(font.Name());
    if (name == QLatin1String("MS Sans Serif")) {
        // The Windows face is absent here and has no CJK glyphs anyway.
        qfont.setFamilies({ QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
            QStringLiteral("Droid Sans Fallback"), QStringLiteral("sans-serif") });
    } else {
        qfont.setFamilies({ name, QStringLiteral("sans-serif") });
    }
    qfont.setStyleHint(QFont::SansSerif);
    // A negative height is the character height in pixels; a positive one includes the leading.
    qfont.setPixelSize(font.Height() < 0 ? -font.Height() : (font.Height() > 0 ? font.Height() : 11));
    qfont.setBold(font.Bold());
    return qfont;
}

void keepAboveStayOnTopWindows(QWidget& modal)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    const bool anyOnTop = std::any_of(windows.begin(), windows.end(), [&modal](const QWidget* window) {
        return window != &modal && window->isVisible() && window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
    if (anyOnTop)
        modal.setWindowFlag(Qt::WindowStaysOnTopHint);
}

} // namespace toolkit::detail
