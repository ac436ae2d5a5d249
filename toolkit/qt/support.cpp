#include "toolkit/qt/support.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QPalette>
#include <QStyle>
#include <QTimer>

#include "toolkit/font.h"

namespace toolkit::qt {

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
    return QColor(
        static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF), static_cast<int>((color >> 16) & 0xFF));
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

void applyFont(QWidget& widget, const TFont& font)
{
    widget.setFont(toQFont(font));
    QPalette palette = widget.palette();
    const QColor color = toQColor(font.Color());
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::WindowText, color);
        palette.setColor(group, QPalette::ButtonText, color);
    }
    widget.setPalette(palette);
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

namespace {

class FirstPaint final : public QObject
{
public:
    FirstPaint(QWidget& window, std::function<void()> task)
        : QObject(&window)
        , m_task(std::move(task))
    {
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued: the paint is flushed to the screen when this event is done.
            QTimer::singleShot(0, watched, std::move(m_task));
            deleteLater();
        }
        return false;
    }

private:
    std::function<void()> m_task;
};

} // namespace

void setDialogButtonIcon(QAbstractButton& button, const QString& themeIcon)
{
    const bool wanted = button.style()->styleHint(QStyle::SH_DialogButtonBox_ButtonsHaveIcons, nullptr, &button);
    // A lookup reads the theme's folders, milliseconds before the login can show: none where the
    // desktop names no icon theme of its own, since the fallback theme has no dialog icons.
    const bool desktopTheme = QIcon::themeName() != QIcon::fallbackThemeName();
    button.setIcon(wanted && desktopTheme && QIcon::hasThemeIcon(themeIcon) ? QIcon::fromTheme(themeIcon) : QIcon());
}

void afterFirstPaint(QWidget& window, std::function<void()> task)
{
    new FirstPaint(window, std::move(task));
}

Control::Control(QWidget* widget)
    : m_widget(widget)
    , m_focusPolicy(widget->focusPolicy())
{
}

Control::~Control()
{
    delete m_widget.data();
}

void Control::setBounds(const backend::Rect& bounds)
{
    m_widget->setGeometry(bounds.left, bounds.top, bounds.width, bounds.height);
}

void Control::setEnabled(bool enabled)
{
    m_widget->setEnabled(enabled);
}

void Control::setVisible(bool visible)
{
    m_widget->setVisible(visible);
}

void Control::setFont(const TFont& font)
{
    applyFont(*m_widget, font);
}

void Control::setTabStop(bool tabStop)
{
    m_widget->setFocusPolicy(tabStop ? m_focusPolicy : Qt::NoFocus);
}

void Control::setFocus()
{
    m_widget->setFocus(Qt::ActiveWindowFocusReason);
}

backend::Size Control::textExtent(std::u16string_view text) const
{
    // As a label measures its plain text: the lines' bounding box, no margin.
    const QSize size = m_widget->fontMetrics()
                           .boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignLeft | Qt::AlignTop, toQString(text))
                           .size();
    return { size.width(), size.height() };
}

QWidget* controlWidget(const backend::Control& control)
{
    return dynamic_cast<const Control&>(control).widget();
}

} // namespace toolkit::qt
